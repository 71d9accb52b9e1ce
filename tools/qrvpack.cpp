// qrvpack: makes a signed work unit for tests. The three texts come from
// files (each gets its final zero byte); the header values from options. The
// key is the one of QRV_KEY_FILE, or the built-in one when it is unset.
//
//   qrvpack -o unit.dat --xyz F --key F --prm F [--status N] [--unit-type N]
//           [--core-version N] [--compressed N] [--results-compressed N]
//           [--clone N] [--gen N] [--run N] [--id A,B,C,D] [--nsteps N]
//           [--dt X] [--dt-dump X] [--temperature X] [--level N]
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/corestate.h"
#include "core/records.h"
#include "core/workunit.h"

namespace {

const char kUsage[] =
    "usage: qrvpack -o OUT --xyz FILE --key FILE --prm FILE [--status N] [--unit-type N]\n"
    "               [--core-version N] [--compressed N] [--results-compressed N]\n"
    "               [--clone N] [--gen N] [--run N] [--id A,B,C,D] [--nsteps N]\n"
    "               [--dt X] [--dt-dump X] [--temperature X] [--level N]\n"
    "Makes a signed work unit OUT of the three texts, signed with the key of\n"
    "QRV_KEY_FILE (the built-in one when unset). Exit code 0 when written, 1 when\n"
    "an input cannot be read or the unit not written, 2 for bad usage.\n";

// Help on standard output (exit 0); a usage error on standard error (2).
int usage(bool asked = false) {
  std::fputs(kUsage, asked ? stdout : stderr);
  return asked ? 0 : 2;
}

bool read_text(const std::string& path, std::string* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    std::fprintf(stderr, "qrvpack: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  std::stringstream ss;
  ss << f.rdbuf();
  *out = ss.str();
  out->push_back('\0');
  return true;
}

bool parse_u32(const char* s, uint32_t* v) {
  char* end = nullptr;
  unsigned long long x = std::strtoull(s, &end, 0);
  if (!end || *end != '\0' || x > 0xFFFFFFFFull) return false;
  *v = uint32_t(x);
  return true;
}

bool parse_float(const char* s, float* v) {
  char* end = nullptr;
  *v = std::strtof(s, &end);
  return end && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  Core().echo = 1;  // library messages go to standard output
  UnitHeader h{};
  h.status = STATUS_NEW_UNIT;
  h.unit_type = UNIT_QRV;
  h.core_version = CORE_VERSION;
  h.nsteps = 1000;
  h.dt = 2.0f;
  h.dt_dump = 10.0f;
  h.temperature = 300.0f;
  std::string out, xyzPath, keyPath, prmPath;
  int level = 9;
  for (int i = 1; i < argc; ++i) {
    std::string opt = argv[i];
    if (opt == "-h" || opt == "--help") return usage(true);
    if (i + 1 >= argc) return usage();
    const char* val = argv[++i];
    bool ok = true;
    uint32_t u = 0;
    if (opt == "-o")
      out = val;
    else if (opt == "--xyz")
      xyzPath = val;
    else if (opt == "--key")
      keyPath = val;
    else if (opt == "--prm")
      prmPath = val;
    else if (opt == "--status")
      ok = parse_u32(val, &h.status);
    else if (opt == "--unit-type")
      ok = parse_u32(val, &h.unit_type);
    else if (opt == "--core-version")
      ok = parse_u32(val, &h.core_version);
    else if (opt == "--compressed")
      ok = parse_u32(val, &h.compressed);
    else if (opt == "--results-compressed")
      ok = parse_u32(val, &h.results_compressed);
    else if (opt == "--clone")
      ok = parse_u32(val, &h.clone_no);
    else if (opt == "--gen")
      ok = parse_u32(val, &h.gen_no);
    else if (opt == "--run")
      ok = parse_u32(val, &h.run_no);
    else if (opt == "--nsteps")
      ok = parse_u32(val, &h.nsteps);
    else if (opt == "--dt")
      ok = parse_float(val, &h.dt);
    else if (opt == "--dt-dump")
      ok = parse_float(val, &h.dt_dump);
    else if (opt == "--temperature")
      ok = parse_float(val, &h.temperature);
    else if (opt == "--level")
      ok = parse_u32(val, &u) && (level = int(u), true);
    else if (opt == "--id") {
      // Four words, stored as the little-endian words the run header prints.
      std::stringstream ss(val);
      std::string part;
      for (int w = 0; w < 4 && ok; ++w) {
        ok = bool(std::getline(ss, part, ',')) && parse_u32(part.c_str(), &u);
        for (int b = 0; b < 4 && ok; ++b) h.id[4 * w + b] = uint8_t(u >> (8 * b));
      }
    } else {
      std::fprintf(stderr, "qrvpack: unknown option %s\n", opt.c_str());
      return usage();
    }
    if (!ok) {
      std::fprintf(stderr, "qrvpack: bad value for %s: %s\n", opt.c_str(), val);
      return usage();
    }
  }
  if (out.empty() || xyzPath.empty() || keyPath.empty() || prmPath.empty()) return usage();
  std::string xyz, key, prm;
  if (!read_text(xyzPath, &xyz) || !read_text(keyPath, &key) || !read_text(prmPath, &prm)) return 1;
  h.xyz_size = uint32_t(xyz.size());
  h.key_size = uint32_t(key.size());
  h.prm_size = uint32_t(prm.size());
  const std::string payload = xyz + key + prm;
  std::vector<uint8_t> bytes;
  if (BuildWorkUnit(h, payload.data(), payload.size(), level, &bytes) != 0) {
    std::fprintf(stderr, "qrvpack: could not build the unit\n");
    return 1;
  }
  std::ofstream f(out, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!f) {
    std::fprintf(stderr, "qrvpack: cannot write %s: %s\n", out.c_str(), std::strerror(errno));
    return 1;
  }
  return 0;
}
