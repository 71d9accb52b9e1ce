// Fixed potentials on the six faces of the finest grid, and the coordinates
// of dielectric-boundary points.
#pragma once

#include <cstdint>

#include "pbq/foundation/atom_record.h"
#include "pbq/foundation/object.h"
#include "pbq/grid/dielectric_maps.h"
#include "pbq/grid/grid_record.h"

namespace pbq {

// Adds q 560.73706 / (eps r) (times exp(-kappa r) when the ionic strength is
// positive, kappa = sqrt(I) / 3.047) of every charge to each face point once.
void coulomb_boundary_potential(const atom_record* atoms, std::int32_t count, const float* charges, float eps,
                                float ionic_strength, grid_record grid);

// The same with the charges replaced by their positive and negative centres;
// octant 0 takes all atoms, 1-8 those in that octant about the grid centre.
void dipole_boundary_potential(const atom_record* atoms, const float* charges, std::int32_t count, float eps,
                               float ionic_strength, grid_record grid, int octant);

// Positions of the points of a dielectric-boundary list ("pnt", 3 floats per
// point); with shift set each moves 0.15 h away from every neighbour whose
// coefficient is negative.
void boundary_points_to_coordinates(object_handle owner, darray list, grid_record grid, float** out,
                                    int shift);

}  // namespace pbq
