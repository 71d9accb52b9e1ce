// Test fixture for whole runs through dynamic(): writes a unit's key,
// coordinate and parameter files into the test directory, runs the engine
// as the shell does and records what the engine hands back (the per-step
// values of NoOp, the files given to AppendChecksum, the core-log lines).
#pragma once

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine_test.h"
#include "mdveltor/border.h"
#include "valence_fixture.h"

namespace mdveltor {

struct StepValues {
  double epot, ekin, temp, pres;
};

inline std::vector<StepValues> g_steps;
inline std::vector<std::string> g_checksummed;

// n^3 TIP3P-geometry waters on a cubic lattice of the given spacing, each
// turned differently (a fixed sequence, the same on every machine).
inline std::string latticeWaters(int side, double spacing) {
  std::string out;
  char line[200];
  std::snprintf(line, sizeof line, "%6d  lattice water %d\n", 3 * side * side * side, side * side * side);
  out += line;
  const double r = 0.9572, half = 0.5 * 104.52 * 3.14159265358979323846 / 180.0;
  int i = 0;
  for (int a = 0; a < side; ++a)
    for (int b = 0; b < side; ++b)
      for (int c = 0; c < side; ++c) {
        const int m = (a * side + b) * side + c;
        const double o[3] = {(a + 0.5) * spacing, (b + 0.5) * spacing, (c + 0.5) * spacing};
        // Body frame: H at (+-sin, cos, 0) r; turned by angles from m.
        const double t1 = 0.7 * m, t2 = 1.3 * m + 0.4, t3 = 0.37 * m + 1.1;
        auto turn = [&](double x, double y, double z, double* p) {
          const double x1 = x * std::cos(t1) - y * std::sin(t1), y1 = x * std::sin(t1) + y * std::cos(t1);
          const double y2 = y1 * std::cos(t2) - z * std::sin(t2), z2 = y1 * std::sin(t2) + z * std::cos(t2);
          const double x3 = x1 * std::cos(t3) + z2 * std::sin(t3),
                       z3 = -x1 * std::sin(t3) + z2 * std::cos(t3);
          p[0] = o[0] + x3;
          p[1] = o[1] + y2;
          p[2] = o[2] + z3;
        };
        double h1[3], h2[3];
        turn(r * std::sin(half), r * std::cos(half), 0.0, h1);
        turn(-r * std::sin(half), r * std::cos(half), 0.0, h2);
        std::snprintf(line, sizeof line, "%6d  OW %12.6f%12.6f%12.6f%6d%6d%6d\n", i + 1, o[0], o[1], o[2], 1,
                      i + 2, i + 3);
        out += line;
        std::snprintf(line, sizeof line, "%6d  HW %12.6f%12.6f%12.6f%6d%6d\n", i + 2, h1[0], h1[1], h1[2], 2,
                      i + 1);
        out += line;
        std::snprintf(line, sizeof line, "%6d  HW %12.6f%12.6f%12.6f%6d%6d\n", i + 3, h2[0], h2[1], h2[2], 2,
                      i + 1);
        out += line;
        i += 3;
      }
  return out;
}

class RunTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    g_steps.clear();
    g_checksummed.clear();
    ShellCallbacks cb = shellCallbacks();
    cb.NoOp = [](const double* epot, const double* ekin, const double* temp, const double* pres) {
      g_steps.push_back({*epot, *ekin, *temp, *pres});
    };
    cb.AppendChecksum = [](const char* name, int length) {
      g_checksummed.emplace_back(name, static_cast<std::size_t>(length));
      return 1;
    };
    setShellCallbacks(cb);
  }
  // The unit's three files: <base>.key (the lines), .xyz and .prm.
  void unit(const std::string& base, const std::vector<std::string>& keys, const std::string& xyz,
            const std::string& prm) {
    std::vector<std::string> k = {"parameters " + path(base + ".prm")};
    k.insert(k.end(), keys.begin(), keys.end());
    put(base + ".key", joinedLines(k));
    put(base + ".xyz", xyz);
    put(base + ".prm", prm);
  }
  // The 64-water box of the TIP3P parameters at about 1 g/cc.
  // The coordinates default to the lattice start.
  void waterUnit(const std::string& base, const std::vector<std::string>& keys, const std::string& xyz = "") {
    std::vector<std::string> k = {"a-axis 12.42",   "cutoff 6.0",   "taper 5.0",
                                  "neutral-groups", "rattle water", "randomseed 2718"};
    k.insert(k.end(), keys.begin(), keys.end());
    unit(base, k, xyz.empty() ? latticeWaters(4, 3.105) : xyz, joinedLines(fixtureLines("tip3p.prm")));
  }
  // Runs the engine as the shell does. False when the run ended through fatal.
  bool run(const std::string& base, int nstep, double dtfs, double dtdump, double temp,
           const std::string& header = "1-2-3-FF:") {
    char head[65], name[61];
    std::snprintf(head, sizeof head, "%-64.64s", header.c_str());
    const std::string full = path(base);
    if (full.size() > 60) return false;
    std::snprintf(name, sizeof name, "%-60s", full.c_str());
    nstep_ = nstep;
    dt_ = dtfs;
    dtdump_ = dtdump;
    temp_ = temp;
    try {
      dynamic(nstep_, dt_, dtdump_, temp_, head, name);
      return true;
    } catch (const EngineFatal&) {
      rec::closeAll();
      return false;
    }
  }
  std::vector<std::string> lines(const std::string& name) {
    std::vector<std::string> out;
    std::istringstream in(get(name));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  bool logHas(const std::string& base, const std::string& text) {
    return get(base + ".log").find(text) != std::string::npos;
  }
  int nstep_ = 0;
  double dt_ = 0, dtdump_ = 0, temp_ = 0;
};

}  // namespace mdveltor
