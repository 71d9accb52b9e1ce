// The Coulomb field of charges as the finite-difference lattice represents
// it, and the forces, surface charges and plain Coulomb potentials derived
// from a solved potential grid.
//
// T(i, j, k) = 7046.43 G(i, j, k), G being the Green's function of the
// seven-point Laplacian on the infinite unit cubic lattice (6 G(r) - sum of G
// over the six neighbours = 1 at r = 0, 0 elsewhere, G -> 0 at infinity), is
// the potential of a unit charge in a uniform dielectric of 1 at 1 angstrom
// spacing; at spacing h and dielectric eps it is T / (eps h). T(r) tends to
// 560.73706 / |r| far out.
//
// Charges enter the lattice through the stencils of atom_grid_fractions
// (8 linear cell corners, or the 27 quadratic points about the nearest grid
// point). The lattice pair value of atoms a and b is
//   V(a, b) = sum_s sum_t w_a[s] w_b[t] T(c_b + t - c_a - s).
#pragma once

#include <cstdint>

#include "pbq/foundation/atom_record.h"
#include "pbq/foundation/object.h"
#include "pbq/grid/charge_list.h"
#include "pbq/grid/dielectric_maps.h"
#include "pbq/grid/grid_record.h"

namespace pbq {

// The process-wide lattice tables, built on first use and kept.
//   octant:  T at (|di|, |dj|, |dk|) for all offsets with |d|^2 <= 1024,
//            element |dk| * 1089 + |dj| * 33 + |di|, 0 beyond the radius;
//   centred: T(|d|) for every offset -lattice_reach .. lattice_reach per axis,
//            element (dk + R) * S^2 + (dj + R) * S + (di + R), S = 2R + 1;
//   inv_sqrt: entry n = 1 / sqrt(n) for n = 1 .. 9999 (entry 0 unused).
inline constexpr int lattice_packed_count = 3364;
inline constexpr int lattice_octant_side = 33;
inline constexpr int lattice_reach = 18;
inline constexpr int lattice_centred_side = 2 * lattice_reach + 1;
inline constexpr int lattice_inv_sqrt_count = 10000;

struct lattice_table {
  float octant[lattice_octant_side * lattice_octant_side * lattice_octant_side];
  float centred[lattice_centred_side * lattice_centred_side * lattice_centred_side];
  float inv_sqrt[lattice_inv_sqrt_count];
};

// Builds the tables (computing the Green's function from its integral
// representation in double precision) and returns 3364, the number of
// packed values 32 >= i >= j >= k >= 0 with i^2 + j^2 + k^2 <= 1024.
int unpack_lattice_tables();

// The tables, built when first asked for.
const lattice_table& lattice_tables();

// T(i, j, k) for any offset, from the tables inside the radius and
// 560.73706 / |d| beyond it.
float lattice_value(std::int32_t di, std::int32_t dj, std::int32_t dk);

// Sum over the list's entries of charge * P(d), d the integer offset from
// (i, j, k) to the entry's point, P the octant table when |d|^2 < 1024 and
// 560.73706 / |d| otherwise (grid units: divide by h eps for a potential).
float lattice_point_potential(std::int32_t i, std::int32_t j, std::int32_t k, const qarray_entry* entries,
                              std::int32_t count, std::int32_t red_count, std::int32_t nx, std::int32_t ny);

// Lattice Coulomb energy E = 1/2 sum over all ordered pairs (self pairs
// included) of q_a q_b (K / (eps r) when r > 10 h, else V / (eps h)) and its
// gradient (kT per angstrom, three per atom, stored in the zero-filled
// "force" block that *forces hands back for reuse). stencil 0 linear,
// 1 quadratic. Always 1.
int lattice_coulomb_forces(object_handle owner, const atom_record* atoms, std::int32_t count,
                           const float* charges, float eps, const grid_record* grid, int stencil,
                           float** forces, float* energy);

// E = sum over pairs b >= a (self pairs weighted 1/2) of q_a q_b times
// K / (eps r) beyond 14 spacings, else V / (eps h). Always 1.
int lattice_coulomb_energy(object_handle owner, const atom_record* atoms, std::int32_t count,
                           const float* charges, float eps, const grid_record* grid, int stencil,
                           float* energy);

// potentials[a] -= V(a, a) / (eps h) for every charged atom: its lattice
// self-potential per unit charge. Always 1.
int lattice_coulomb_potentials(object_handle owner, const atom_record* atoms, std::int32_t count,
                               const float* charges, float eps, const grid_record* grid, int stencil,
                               float* potentials);

// potentials[p] += q 560.73706 / (eps d) over the charged atoms, with the
// squared distance d^2 + 1e-11 so that a point on an atom stays finite.
void add_coulomb_potential_at_points(const float* points, float* potentials, std::int32_t point_count,
                                     const atom_record* atoms, const float* charges, std::int32_t atom_count,
                                     float eps);

// Induced surface charge (e) at the points of a dielectric-boundary list:
// m (phi[p] - mean of its six neighbours) - q[p], m = eps_in h / 2 (3 / pi)
// / 560.73706. With write_back the grid's values become the surface-charge
// map (0 everywhere else). Grids of other dimensions than the list are
// refused with a message and `out` is left alone.
void surface_charge_from_grid(grid_record potential, darray_record level, float* out, grid_record unused,
                              qarray charges, int write_back);

// Reaction-field gradient q grad(phi) of every charged atom inside the
// accepted region into out (three per atom; other atoms keep their values).
// Quadratic (1): the full potential over the 27-point stencil. Linear (0):
// the trilinear gradient of phi after the lattice Coulomb potential of the
// charge list, divided by h eps_in, is taken off at the 8 corners (corners
// whose ival mark is -1000000 keep their value). Other stencils: nothing.
void grid_field_at_atoms(const atom_record* atoms, std::int32_t count, const float* charges,
                         grid_record potential, float* out, qarray charges_list, float eps_in, int stencil);

// Atom forces of a solved potential (gradients, kT per angstrom, three per
// atom, in the zero-filled "aforce" block that *forces hands back): the
// reaction-field part of grid_field_at_atoms plus the dielectric-boundary
// part of the gaussian dielectric model exp(-A rho), whose face terms
// (eps_f - eps_in) O dphi^2, O = -h A / (2 7046.43), are mapped back onto
// the atom gaussians (gaussian_map kind 12). B > 0: one pass with the
// face-weighting rule of the density (density grid needed for B >= 0.002);
// B = 0: one pass per axis with the gaussians at the face midpoints; B < 0:
// no dielectric-boundary part; null widths or prefactors (no gaussian
// model): no dielectric-boundary part either, with a message. The atoms are
// never moved: the midpoint passes work on a shifted copy.
void grid_forces(object_handle owner, grid_record potential, std::int32_t count, const atom_record* atoms,
                 const float* charges, qarray charges_list, darray_record level, float eps_in, float eps_out,
                 float A, level_maps maps, float* widths, const float* prefactors, float level_value, float B,
                 grid_record density, float** forces, int stencil);

}  // namespace pbq
