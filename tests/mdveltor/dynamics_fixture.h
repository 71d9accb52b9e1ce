// Set-ups for the dynamics-step tests: the water box with starting
// velocities and accelerations, free atoms without energy terms, and the
// kinetic energy of the active atoms.
#pragma once

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "mdveltor/dynamics.h"
#include "mdveltor/eterms.h"
#include "valence_fixture.h"

namespace mdveltor {

class DynamicsTest : public TermTest {
 protected:
  static constexpr double kKinetic = 0.002390057361376673;

  // The water box with starting velocities at 300 K and the accelerations
  // of its starting gradient.
  bool waterBox(const std::vector<std::string>& keys) {
    std::vector<std::string> k = {"RANDOMSEED 4711"};
    k.insert(k.end(), keys.begin(), keys.end());
    if (!setUpFixture("wbox", k)) return false;
    try {
      shakeup();
    } catch (const EngineFatal&) {
      return false;
    }
    maxwellVelocities(300.0);
    if (ratlist.use_rattle != 0) {
      // Start on the constraints with velocities along them removed.
      saveOld();
      rattle(0.001, old_->x, old_->y, old_->z);
      rattle2(0.001);
    }
    startAccelerations();
    return true;
  }
  // n free atoms of mass 12 on a line, no energy terms.
  void freeAtoms(int n) {
    std::vector<std::array<double, 3>> xyz;
    // Far apart beyond the cut-offs, each atom its own cut-off site.
    for (int i = 0; i < n; ++i) xyz.push_back({30.0 * i, 5.0 * i, -10.0 * i});
    atoms(xyz);
    cutset.vdwcutoff = cutset.chgcutoff = 9.0;
    cutset.vdwtaper = cutset.chgtaper = 8.0;
    chglist.nsites = n;
    for (int i = 1; i <= n; ++i) {
      atmass.mass(i) = 12.0;
      chglist.cutsite(i) = chglist.atomsite(i) = chglist.siteatom(i) = i;
    }
  }
  void startAccelerations() {
    double e = 0;
    auto g = newGrad();
    gradient(e, *g);
    for (int i = 1; i <= atomxyz.n; ++i)
      for (int j = 1; j <= 3; ++j)
        velacc.a(j, i) = actlist.activeflag(i) != 0 ? -418.4 * (*g)(j, i) / atmass.mass(i) : 0.0;
  }
  void saveOld() {
    for (int i = 1; i <= atomxyz.n; ++i) {
      old_->x(i) = atomxyz.x(i);
      old_->y(i) = atomxyz.y(i);
      old_->z(i) = atomxyz.z(i);
    }
  }
  double kinetic() const {
    double e = 0;
    for (int i = 1; i <= atomxyz.n; ++i)
      if (actlist.activeflag(i) != 0)
        for (int j = 1; j <= 3; ++j) e += 0.5 * kKinetic * atmass.mass(i) * velacc.v(j, i) * velacc.v(j, i);
    return e;
  }
  // RMS deviation of a series from its mean.
  static double rmsSpread(const std::vector<double>& e) {
    double mean = 0;
    for (double x : e) mean += x;
    mean /= static_cast<double>(e.size());
    double var = 0;
    for (double x : e) var += (x - mean) * (x - mean);
    return std::sqrt(var / static_cast<double>(e.size()));
  }
  struct OldXyz {
    Arr1<double, kMaxAtom> x, y, z;
  };
  std::unique_ptr<OldXyz> old_ = std::make_unique<OldXyz>();
};

}  // namespace mdveltor
