// qrvunpack: verifies the signature of a results file (or a work unit),
// prints its header fields and the sizes of its sections, and with --write
// PREFIX stores each section as PREFIX.<section>. Exit code 0 when the file
// verifies, 1 when it does not, 2 for bad usage.
//
//   qrvunpack FILE [--unit | --results] [--write PREFIX]
//
// Without --unit or --results, a status word of 1100 or 1200 means a
// results file and anything else a work unit.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/corestate.h"
#include "core/records.h"
#include "core/workunit.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: qrvunpack FILE [--unit | --results] [--write PREFIX]\n");
  return 2;
}

uint32_t le_word(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void print_header(const UnitHeader& h) {
  std::printf("status: %u\nunit_type: %u\ncore_version: %u\ncompressed: %u\n", h.status, h.unit_type,
              h.core_version, h.compressed);
  std::printf("marker: %02x %02x %02x %02x\n", h.marker[0], h.marker[1], h.marker[2], h.marker[3]);
  std::printf("clone_no: %u\ngen_no: %u\nrun_no: %u\n", h.clone_no, h.gen_no, h.run_no);
  std::printf("id: %X-%X-%X-%X\n", le_word(h.id), le_word(h.id + 4), le_word(h.id + 8), le_word(h.id + 12));
  std::printf("nsteps: %u\ndt: %g\ndt_dump: %g\ntemperature: %g\n", h.nsteps, double(h.dt), double(h.dt_dump),
              double(h.temperature));
  std::printf("word74: %u\nword78: %u\nresults_compressed: %u\n", h.word74, h.word78, h.results_compressed);
  std::printf(
      "extra_size: %u\narc_size: %u\nxyz_size: %u\nkey_size: %u\nprm_size: %u\nlog_size: %u\nbed_size: %u\n",
      h.extra_size, h.arc_size, h.xyz_size, h.key_size, h.prm_size, h.log_size, h.bed_size);
}

bool write_section(const std::string& prefix, const char* ext, const void* data, uint64_t size) {
  std::ofstream f(prefix + "." + ext, std::ios::binary);
  f.write(static_cast<const char*>(data), std::streamsize(size));
  return bool(f);
}

}  // namespace

int main(int argc, char** argv) {
  Core().echo = 1;  // library messages go to standard output
  std::string path, prefix;
  int kind = 0;  // 0 by status word, 1 unit, 2 results
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--unit")
      kind = 1;
    else if (a == "--results")
      kind = 2;
    else if (a == "--write" && i + 1 < argc)
      prefix = argv[++i];
    else if (path.empty() && a.rfind("--", 0) != 0)
      path = a;
    else
      return usage();
  }
  if (path.empty()) return usage();
  if (kind == 0) {
    std::ifstream f(path, std::ios::binary);
    uint8_t w[4] = {};
    f.read(reinterpret_cast<char*>(w), 4);
    uint32_t status = uint32_t(w[0]) << 24 | uint32_t(w[1]) << 16 | uint32_t(w[2]) << 8 | w[3];
    kind = status == STATUS_FINISHED || status == STATUS_FAULTY ? 2 : 1;
  }
  if (kind == 1) {
    // A work unit is read by the core's own reader, which verifies it.
    if (ReadWorkUnit(path.c_str()) != 0) {
      std::printf("signature: failed\n");
      return 1;
    }
    const CoreState& c = Core();
    std::printf("kind: unit\nsignature: ok\n");
    print_header(c.header);
    if (!prefix.empty() && (!write_section(prefix, "xyz", c.xyzText, c.header.xyz_size) ||
                            !write_section(prefix, "key", c.keyText, c.header.key_size) ||
                            !write_section(prefix, "prm", c.prmText, c.header.prm_size))) {
      std::fprintf(stderr, "qrvunpack: cannot write the sections\n");
      return 2;
    }
    return 0;
  }
  UnitHeader h{};
  std::vector<uint8_t> data;
  bool ok = false;
  if (ReadResultsFile(path.c_str(), &h, &data, &ok) != 0) {
    std::printf("signature: failed\n");
    return 1;
  }
  std::printf("kind: results\nsignature: %s\n", ok ? "ok" : "bad");
  print_header(h);
  if (!prefix.empty()) {
    const uint8_t* p = data.data();
    bool w = true;
    if (h.extra_size) w = write_section(prefix, "extra", p, h.extra_size) && w;
    p += h.extra_size;
    w = write_section(prefix, "arc", p, h.arc_size) && w;
    p += h.arc_size;
    w = write_section(prefix, "log", p, h.log_size) && w;
    p += h.log_size;
    w = write_section(prefix, "bed", p, h.bed_size) && w;
    if (!w) {
      std::fprintf(stderr, "qrvunpack: cannot write the sections\n");
      return 2;
    }
  }
  return ok ? 0 : 1;
}
