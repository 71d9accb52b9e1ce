// Analytic solvent-accessible surface area of atom spheres (Gauss-Bonnet
// over the arcs that neighbouring spheres cut on each sphere).
#pragma once

#include "mdveltor/blocks/energy.h"
#include "mdveltor/fixed.h"
#include "mdveltor/sizes.h"

namespace mdveltor {

using AtomReals = Arr1<double, kMaxAtom>;

// Area (square angstrom) of atom i's sphere of radius radius(i) that no
// other sphere of the radius array covers. No probe is added; atoms of
// radius 0 are ignored, and a central radius of 0 gives 0.
void surfatom(int i, double& area, const AtomReals& radius);

// Weighted accessible area of every atom within contact distance of an
// active atom: spheres of radius(i) + probe (0 stays 0), area(i) the exposed
// area times weight(i), total their sum, derivative(j, i) the derivative of
// the total by coordinate j of atom i (0 for inactive atoms).
void surface(double& total, AtomReals& area, GradArr& derivative, const AtomReals& radius,
             const AtomReals& weight, double probe);

}  // namespace mdveltor
