// Lattice terms, cell volume and reciprocal lattice of the current box.
#include <cmath>

#include "mdveltor/blocks/box.h"
#include "mdveltor/unitcell.h"
#include "mdveltor/units.h"

namespace mdveltor {

// The lattice vectors are the rows
//   a = (a, 0, 0)
//   b = (b gammacos, b gammasin, 0)
//   c = (c betacos, c betaterm, c gammaterm)
// of a lower-triangular matrix L; recip(i, j) is entry (i, j) of L^-1, so
// column j of recip is the j-th reciprocal-lattice vector.
void lattice() {
  Pbcbox& p = pbcbox;
  if (p.usebounds == 0) return;
  const double a = p.aaxis, b = p.baxis, c = p.caxis;

  p.halfa = 0.5 * a;
  p.halfb = 0.5 * b;
  p.halfc = 0.5 * c;
  if (p.octahedron != 0) p.octacorner = 0.75 * a;

  cellrep.xcell = a;
  cellrep.ycell = b;
  cellrep.zcell = c;
  cellrep.xcell2 = 0.5 * a;
  cellrep.ycell2 = 0.5 * b;
  cellrep.zcell2 = 0.5 * c;

  if (p.monoclinic != 0) {
    p.betasin = std::sin(p.beta * units::kRadiansPerDegree);
    p.betacos = std::cos(p.beta * units::kRadiansPerDegree);
    p.gammasin = 1.0;
    p.gammacos = 0.0;
    p.betaterm = 0.0;
    p.gammaterm = p.betasin;
  } else if (p.triclinic != 0) {
    p.betasin = std::sin(p.beta * units::kRadiansPerDegree);
    p.betacos = std::cos(p.beta * units::kRadiansPerDegree);
    p.gammasin = std::sin(p.gamma * units::kRadiansPerDegree);
    p.gammacos = std::cos(p.gamma * units::kRadiansPerDegree);
    p.betaterm = (std::cos(p.alpha * units::kRadiansPerDegree) - p.betacos * p.gammacos) / p.gammasin;
    p.gammaterm = std::sqrt(1.0 - p.betacos * p.betacos - p.betaterm * p.betaterm);
  } else {
    p.betasin = 1.0;
    p.betacos = 0.0;
    p.gammasin = 1.0;
    p.gammacos = 0.0;
    p.betaterm = 0.0;
    p.gammaterm = 1.0;
  }

  if (p.octahedron != 0)
    p.boxvolume = 0.5 * a * b * c;
  else if (p.monoclinic != 0)
    p.boxvolume = a * b * c * p.betasin;
  else if (p.triclinic != 0)
    p.boxvolume = a * b * c * p.gammasin * p.gammaterm;
  else
    p.boxvolume = a * b * c;

  // Inverse of the lower-triangular L.
  const double l11 = a;
  const double l21 = b * p.gammacos, l22 = b * p.gammasin;
  const double l31 = c * p.betacos, l32 = c * p.betaterm, l33 = c * p.gammaterm;
  const double r11 = 1.0 / l11;
  const double r22 = 1.0 / l22;
  const double r33 = 1.0 / l33;
  const double r21 = -l21 * r11 * r22;
  const double r32 = -l32 * r22 * r33;
  const double r31 = -(l31 * r11 + l32 * r21) * r33;
  p.recip(1, 1) = r11;
  p.recip(1, 2) = 0.0;
  p.recip(1, 3) = 0.0;
  p.recip(2, 1) = r21;
  p.recip(2, 2) = r22;
  p.recip(2, 3) = 0.0;
  p.recip(3, 1) = r31;
  p.recip(3, 2) = r32;
  p.recip(3, 3) = r33;
}

}  // namespace mdveltor
