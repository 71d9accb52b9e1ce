// qrvunpack: verifies the signature of a results file (or a work unit),
// prints its header fields and the sizes of its sections, and with --write
// PREFIX stores each section as PREFIX.<section>. Exit code 0 when the file
// verifies, 1 when it does not, 2 for bad usage.
//
//   qrvunpack FILE [--unit | --results] [--write PREFIX]
//
// Without --unit or --results, a status word of 1100 or 1200 means a
// results file and anything else a work unit.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/corestate.h"
#include "core/records.h"
#include "core/workunit.h"

namespace {

const char kUsage[] =
    "usage: qrvunpack FILE [--unit | --results] [--write PREFIX]\n"
    "Verifies the signature of a work unit or results file (by its status word\n"
    "unless --unit or --results is given), prints its header fields and section\n"
    "sizes, and with --write stores each section as PREFIX.<section> (xyz, key,\n"
    "prm of a unit; extra, arc, log, bed of results). Exit code 0 when the file\n"
    "verifies, 1 when it cannot be read or does not verify, 2 for bad usage.\n";

// Help on standard output (exit 0); a usage error on standard error (2).
int usage(bool asked = false) {
  std::fputs(kUsage, asked ? stdout : stderr);
  return asked ? 0 : 2;
}

uint32_t be_word(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// What can be told of a file before its reader runs: whether it opens, and
// whether it holds a header and, uncompressed, the sections the header
// names. Prints why not and returns false; the readers' own checks
// (signature, unit type, sizes, decompression) log their reasons.
bool precheck(const std::string& path, bool unit, uint32_t* status) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) {
    std::fprintf(stderr, "qrvunpack: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  const std::streamoff size = f.tellg();
  uint8_t h[sizeof(UnitHeader)] = {};
  f.seekg(0);
  f.read(reinterpret_cast<char*>(h), std::streamsize(sizeof h));
  if (size < std::streamoff(sizeof h) || !f) {
    std::fprintf(stderr, "qrvunpack: %s: %lld bytes, shorter than the 512-byte header\n", path.c_str(),
                 static_cast<long long>(size < 0 ? 0 : size));
    return false;
  }
  *status = be_word(h);
  if (unit && be_word(h + offsetof(UnitHeader, compressed)) != 1) {
    const uint64_t want = sizeof h + uint64_t(be_word(h + offsetof(UnitHeader, xyz_size))) +
                          be_word(h + offsetof(UnitHeader, key_size)) +
                          be_word(h + offsetof(UnitHeader, prm_size));
    if (uint64_t(size) < want) {
      std::fprintf(stderr, "qrvunpack: %s: %lld bytes, shorter than the %llu its header names\n",
                   path.c_str(), static_cast<long long>(size), static_cast<unsigned long long>(want));
      return false;
    }
  }
  return true;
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
  const std::string name = prefix + "." + ext;
  std::ofstream f(name, std::ios::binary);
  f.write(static_cast<const char*>(data), std::streamsize(size));
  if (!f) std::fprintf(stderr, "qrvunpack: cannot write %s: %s\n", name.c_str(), std::strerror(errno));
  return bool(f);
}

}  // namespace

int main(int argc, char** argv) {
  Core().echo = 1;  // library messages go to standard output
  std::string path, prefix;
  int kind = 0;  // 0 by status word, 1 unit, 2 results
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-h" || a == "--help") return usage(true);
  }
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
    else {
      std::fprintf(stderr, "qrvunpack: unexpected argument %s\n", a.c_str());
      return usage();
    }
  }
  if (path.empty()) return usage();
  uint32_t status = 0;
  if (!precheck(path, kind == 1, &status)) return 1;
  if (kind == 0) {
    kind = status == STATUS_FINISHED || status == STATUS_FAULTY ? 2 : 1;
    if (kind == 1 && !precheck(path, true, &status)) return 1;
  }
  if (kind == 1) {
    // A work unit is read by the core's own reader, which verifies it.
    if (ReadWorkUnit(path.c_str()) != 0) {
      std::printf("signature: failed\n");
      std::fprintf(stderr, "qrvunpack: %s: not a valid work unit\n", path.c_str());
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
    std::fprintf(stderr, "qrvunpack: %s: not a valid results file\n", path.c_str());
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
  if (!ok) std::fprintf(stderr, "qrvunpack: %s: the signature does not match its contents\n", path.c_str());
  return ok ? 0 : 1;
}
