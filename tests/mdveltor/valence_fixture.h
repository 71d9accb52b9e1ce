// Set-ups for the energy-term tests: the rings fixture through the whole
// engine set-up, and small hand-made systems filled straight into the blocks.
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine_test.h"
#include "mdveltor/mechanic.h"
#include "mdveltor/readxyz.h"
#include "mdveltor/startup.h"

namespace mdveltor {

inline std::vector<std::string> fixtureLines(const std::string& name) {
  std::ifstream f(std::string(QRV_TEST_DATA) + "/md/" + name);
  std::vector<std::string> out;
  for (std::string line; std::getline(f, line);) out.push_back(line);
  return out;
}

inline std::string joinedLines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

class TermTest : public EngineTest {
 protected:
  // Copies <base>.xyz/.key/.prm (keyfile lines beginning with a word of
  // `drop` left out, lines `keys` appended), runs the set-up and leaves the
  // engine log open. False on a fatal end.
  bool setUpFixture(const std::string& base, const std::vector<std::string>& keys = {},
                    const std::vector<std::string>& drop = {}) {
    std::vector<std::string> k;
    for (const std::string& l : fixtureLines(base + ".key")) {
      bool skip = false;
      for (const std::string& d : drop) skip = skip || l.rfind(d + " ", 0) == 0 || l == d;
      if (!skip) k.push_back(l);
    }
    k.insert(k.end(), keys.begin(), keys.end());
    put(base + ".key", joinedLines(k));
    put(base + ".prm", joinedLines(fixtureLines(base + ".prm")));
    put(base + ".xyz", joinedLines(fixtureLines(base + ".xyz")));
    logname_ = base + ".log";
    try {
      initial(path(logname_));
      getxyz(path(base + ".xyz"));
      mechanic();
      return true;
    } catch (const EngineFatal&) {
      return false;
    }
  }
  // A hand-made system of n atoms at the given positions, all active, every
  // unit 1 and no correction factors.
  void atoms(const std::vector<std::array<double, 3>>& xyz) {
    atomxyz.n = static_cast<int>(xyz.size());
    for (int i = 1; i <= atomxyz.n; ++i) {
      atomxyz.x(i) = xyz[i - 1][0];
      atomxyz.y(i) = xyz[i - 1][1];
      atomxyz.z(i) = xyz[i - 1][2];
      actlist.activeflag(i) = 1;
    }
    actlist.nactive = atomxyz.n;
    Ffunits& u = ffunits;
    u.bondunit = u.angleunit = u.ureyunit = u.impropunit = u.imptorunit = u.torsionunit = 1.0;
    u.bondtype.set("HARMONIC");
    vdwform.vdwtype.set("LENNARD-JONES");
  }
  std::vector<std::string> engineLog() {
    rec::flush(iochan.logunit);
    std::vector<std::string> out;
    std::istringstream in(get(logname_));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  std::string logname_ = "t.log";
};

// A gradient array off the stack.
inline std::unique_ptr<GradArr> newGrad() { return std::make_unique<GradArr>(); }

}  // namespace mdveltor
