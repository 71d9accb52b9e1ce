// Fixture of the Poisson-Boltzmann extra term: a few atoms placed directly in
// the engine's blocks (coordinates, atomic numbers, names, charge sites,
// temperature) and the keyfile given as lines, so that extra1 runs without
// the force-field set-up.
#pragma once

#include <string>
#include <vector>

#include "engine_test.h"
#include "mdveltor/eterms.h"
#include "mdveltor/extra1.h"

namespace mdveltor {

struct PbAtom {
  double x, y, z;
  int z_number;
  double charge;
  const char* name;
};

class Extra1Test : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    iochan.inunit = 5;
    iochan.logunit = 1;
    ASSERT_TRUE(rec::open(1, path("t.log"), rec::Status::Replace));
    fnames.basename = dir_ + "/wudata_01";
    fnames.dirlen = static_cast<int>(dir_.size()) + 1;
    fnames.baselen = static_cast<int>(fnames.basename.size());
    ensbl.bathtemp = 300.0;
  }

  // Atoms 1..n; every atom with a nonzero charge gets a charge site.
  void atoms(const std::vector<PbAtom>& list) {
    atomxyz.n = static_cast<int>(list.size());
    chglist.nsites = 0;
    for (int i = 1; i <= atomxyz.n; ++i) {
      const PbAtom& a = list[static_cast<std::size_t>(i - 1)];
      atomxyz.x(i) = a.x;
      atomxyz.y(i) = a.y;
      atomxyz.z(i) = a.z;
      atprops.atomicnum(i) = a.z_number;
      atprops.name(i).set(a.name);
      chglist.atomsite(i) = 0;
      if (a.charge != 0.0) {
        const int s = ++chglist.nsites;
        chglist.siteatom(s) = i;
        chglist.charge(s) = a.charge;
        chglist.atomsite(i) = s;
      }
    }
  }

  void keys(const std::vector<std::string>& lines) {
    keytext.nkeylines = 0;
    for (const std::string& l : lines) keytext.keylines(++keytext.nkeylines).set(l);
  }

  // One call of the term: slot 24.
  static double run() {
    extra1();
    return eparts.e(kSlotExtra);
  }
};

// A small polar molecule: five atoms with a net charge.
inline std::vector<PbAtom> fiveAtoms(bool charged = true) {
  const double q = charged ? 1.0 : 0.0;
  return {{0.10, -0.20, 0.05, 6, 0.45 * q, "C"},
          {1.42, 0.31, -0.12, 8, -0.60 * q, "O"},
          {-0.75, 1.18, 0.33, 7, 0.35 * q, "N"},
          {-0.62, -1.21, -0.41, 6, 0.30 * q, "C"},
          {2.25, -0.55, 0.62, 1, 0.50 * q, "H"}};
}

}  // namespace mdveltor
