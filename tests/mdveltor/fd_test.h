// Finite-difference checks of energy terms: the analytic gradient against
// central differences of the energy, and the diagonal virial against the
// strain derivative of the energy.
//
// An energy function is any callable taking nothing and returning the energy
// (kcal/mol) of the current coordinates in atomxyz. Every helper restores
// all coordinates (and the box) after each evaluation: an energy function
// may move atoms itself (with periodic boundaries the driver wraps whole
// molecules back into the box).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mdveltor/blocks/all.h"
#include "mdveltor/unitcell.h"

namespace mdveltor::fd {

using EnergyFn = std::function<double()>;

inline double& coord(int axis, int i) {
  return axis == 1 ? atomxyz.x(i) : axis == 2 ? atomxyz.y(i) : atomxyz.z(i);
}

// The coordinates of atoms 1..n, taken when made and put back by restore().
class Snapshot {
 public:
  Snapshot() {
    const int n = atomxyz.n;
    for (int j = 1; j <= 3; ++j) {
      c_[j - 1].resize(static_cast<std::size_t>(n));
      for (int i = 1; i <= n; ++i) c_[j - 1][static_cast<std::size_t>(i - 1)] = coord(j, i);
    }
  }
  void restore() const {
    for (int j = 1; j <= 3; ++j)
      for (std::size_t i = 0; i < c_[j - 1].size(); ++i) coord(j, static_cast<int>(i) + 1) = c_[j - 1][i];
  }

 private:
  std::vector<double> c_[3];
};

// Central difference of the energy by coordinate axis of atom i.
inline double derivative(const EnergyFn& energy, int axis, int i, double h = 1e-5) {
  const Snapshot base;
  const double c0 = coord(axis, i);
  coord(axis, i) = c0 + h;
  const double ep = energy();
  base.restore();
  coord(axis, i) = c0 - h;
  const double em = energy();
  base.restore();
  return (ep - em) / (2 * h);
}

// Checks grad(j, i) against central differences for atoms first..last:
// |analytic - numeric| <= rel |numeric| + abs for every element.
// Returns the largest deviation found.
inline double expectGradient(const EnergyFn& energy, const GradArr& grad, int first, int last,
                             double rel = 1e-6, double abs = 1e-6, double h = 1e-5,
                             const std::string& what = "") {
  double worst = 0;
  for (int i = first; i <= last; ++i)
    for (int j = 1; j <= 3; ++j) {
      const double num = derivative(energy, j, i, h);
      const double dev = std::fabs(grad(j, i) - num);
      worst = std::max(worst, dev);
      EXPECT_LE(dev, rel * std::fabs(num) + abs)
          << what << " atom " << i << " axis " << j << ": analytic " << grad(j, i) << " numeric " << num;
    }
  return worst;
}

// Sum over atoms first..last of coordinate times gradient along axis: the
// diagonal virial of a term that has no periodic images.
inline double coordTimesGradient(const GradArr& grad, int axis, int first, int last) {
  double s = 0;
  for (int i = first; i <= last; ++i) s += coord(axis, i) * grad(axis, i);
  return s;
}

// Strain derivative dE/d(eps) along axis, every coordinate (and, with
// periodic boundaries, the box length along that axis of an orthogonal box)
// scaled by (1 + eps). With the engine's convention (coordinate times
// gradient) this equals the diagonal virial along the axis.
inline double strainDerivative(const EnergyFn& energy, int axis, double h = 1e-6) {
  const int n = atomxyz.n;
  const bool box = pbcbox.usebounds != 0;
  double* len = axis == 1 ? &pbcbox.aaxis : axis == 2 ? &pbcbox.baxis : &pbcbox.caxis;
  const double len0 = *len;
  const Snapshot base;
  auto scaled = [&](double f) {
    for (int i = 1; i <= n; ++i) coord(axis, i) *= f;
    if (box) {
      *len = len0 * f;
      lattice();
    }
    const double e = energy();
    base.restore();
    return e;
  };
  const double ep = scaled(1 + h);
  const double em = scaled(1 - h);
  if (box) {
    *len = len0;
    lattice();
  }
  return (ep - em) / (2 * h);
}

// Small reproducible random numbers in [-1, 1].
class Jitter {
 public:
  explicit Jitter(std::uint64_t seed) : s_(seed * 2654435761u + 1) {}
  double next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    return static_cast<double>(s_ >> 11) / 4503599627370496.0 - 1.0;
  }

 private:
  std::uint64_t s_;
};

// Moves every coordinate of atoms 1..n by up to amp angstrom.
inline void perturb(double amp, std::uint64_t seed) {
  Jitter r(seed);
  for (int i = 1; i <= atomxyz.n; ++i)
    for (int j = 1; j <= 3; ++j) coord(j, i) += amp * r.next();
}

}  // namespace mdveltor::fd
