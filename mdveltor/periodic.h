// Periodic geometry: molecules kept in the box, minimum images and the
// replicated cell used when a cut-off reaches beyond half the box.
//
// Box frame. The lattice vectors are
//   a = aaxis (1, 0, 0)
//   b = baxis (gammacos, gammasin, 0)
//   c = caxis (betacos, betaterm, gammaterm)
// and a displacement is taken into box axes (in length units along each axis)
// by zf = z / gammaterm, yf = (y - zf betaterm) / gammasin,
// xf = x - zf betacos - yf gammacos. The orthogonal box and the truncated
// octahedron use the Cartesian components as they are.
#pragma once

#include <cmath>

#include "mdveltor/blocks/box.h"

namespace mdveltor {

// Moves every molecule whose mass centre has left the box back in, whole,
// and records each atom's offset from its molecule's centre in molrel.
void bounds();

// Half the distance between opposite faces of the box along each axis: what
// a cut-off is compared with (the replica test, the barostat's limit).
void boxHalfWidths(double& wa, double& wb, double& wc);

// Decides whether the cut-off reaches beyond half the box and, when it does,
// builds the replicated cell and its table of copies. Ends the run for a
// truncated octahedron that would need copies and for more than kMaxCell
// copies. Does nothing without nearest-image separations.
void replica(double cutoff);

#include "mdveltor/wrapperiod.h"

namespace detail {
// The monoclinic and triclinic cases of image().
void imageSkewed(double& dx, double& dy, double& dz, int cell);
// The shortest image of (x, y, z) among its 26 lattice neighbours for the
// cell vectors A = (ax, 0, 0), B = (bx, by, 0), C = (cx, cy, cz).
void minimumLatticeImage(double x, double y, double z, double ax, double bx, double by, double cx, double cy,
                         double cz, double& dx, double& dy, double& dz);
}  // namespace detail

// Reduces the displacement (dx, dy, dz) to its minimum image; with cell
// 1..replicas it is first shifted into that copy of the box, and the image
// is taken in the replicated cell.
inline void image(double& dx, double& dy, double& dz, int cell) {
  const Pbcbox& p = pbcbox;
  const Cellrep& c = cellrep;
  if (p.orthogonal != 0) {
    if (cell > 0) {
      dx += c.replicashift(1, cell) * p.aaxis;
      dy += c.replicashift(2, cell) * p.baxis;
      dz += c.replicashift(3, cell) * p.caxis;
    }
    dx = wrapPeriod(dx, c.xcell, c.xcell2);
    dy = wrapPeriod(dy, c.ycell, c.ycell2);
    dz = wrapPeriod(dz, c.zcell, c.zcell2);
  } else if (p.monoclinic != 0 || p.triclinic != 0) {
    detail::imageSkewed(dx, dy, dz, cell);
  } else if (p.octahedron != 0) {
    dx = wrapPeriod(dx, p.aaxis, p.halfa);
    dy = wrapPeriod(dy, p.baxis, p.halfb);
    dz = wrapPeriod(dz, p.caxis, p.halfc);
    if (std::fabs(dx) + std::fabs(dy) + std::fabs(dz) > p.octacorner) {
      dx -= std::copysign(p.halfa, dx);
      dy -= std::copysign(p.halfb, dy);
      dz -= std::copysign(p.halfc, dz);
    }
  }
}

}  // namespace mdveltor
