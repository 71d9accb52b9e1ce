#include <cmath>

#include "mdveltor/blocks/atoms.h"
#include "mdveltor/blocks/box.h"
#include "mdveltor/periodic.h"

namespace mdveltor {

// Each molecule is moved by the lattice translation that brings its mass
// centre into the box, so its atoms keep their relative positions and the
// molecule never splits across a face. Every atom moves, active or not.
void bounds() {
  const Pbcbox& p = pbcbox;
  const bool skewed = p.monoclinic != 0 || p.triclinic != 0;
  Atomxyz& a = atomxyz;
  for (int m = 1; m <= molinfo.nmolecules; ++m) {
    const int first = molinfo.molspan(1, m);
    const int last = molinfo.molspan(2, m);
    double xmid = 0.0, ymid = 0.0, zmid = 0.0;
    for (int j = first; j <= last; ++j) {
      const int k = molinfo.molatoms(j);
      const double w = atmass.mass(k);
      xmid += a.x(k) * w;
      ymid += a.y(k) * w;
      zmid += a.z(k) * w;
    }
    const double weigh = molinfo.molmasses(m);
    xmid /= weigh;
    ymid /= weigh;
    zmid /= weigh;
    for (int j = first; j <= last; ++j) {
      const int k = molinfo.molatoms(j);
      molrel.xrel(k) = a.x(k) - xmid;
      molrel.yrel(k) = a.y(k) - ymid;
      molrel.zrel(k) = a.z(k) - zmid;
    }

    if (skewed) {
      const double zf = zmid / p.gammaterm;
      const double yf = (ymid - zf * p.betaterm) / p.gammasin;
      xmid = xmid - zf * p.betacos - yf * p.gammacos;
      ymid = yf;
      zmid = zf;
    }
    const double x0 = xmid, y0 = ymid, z0 = zmid;
    xmid = wrapPeriod(xmid, p.aaxis, p.halfa);
    ymid = wrapPeriod(ymid, p.baxis, p.halfb);
    zmid = wrapPeriod(zmid, p.caxis, p.halfc);
    if (p.octahedron != 0 && std::fabs(xmid) + std::fabs(ymid) + std::fabs(zmid) > p.octacorner) {
      xmid -= std::copysign(p.halfa, xmid);
      ymid -= std::copysign(p.halfb, ymid);
      zmid -= std::copysign(p.halfc, zmid);
    }
    // A molecule already in the box keeps its coordinates bit for bit.
    if (xmid == x0 && ymid == y0 && zmid == z0) continue;
    if (skewed) {
      const double xf = xmid, yf = ymid, zf = zmid;
      xmid = xf + yf * p.gammacos + zf * p.betacos;
      ymid = yf * p.gammasin + zf * p.betaterm;
      zmid = zf * p.gammaterm;
    }

    for (int j = first; j <= last; ++j) {
      const int k = molinfo.molatoms(j);
      a.x(k) = xmid + molrel.xrel(k);
      a.y(k) = ymid + molrel.yrel(k);
      a.z(k) = zmid + molrel.zrel(k);
    }
  }
}

}  // namespace mdveltor
