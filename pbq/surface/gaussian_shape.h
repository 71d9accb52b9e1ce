// The shape of a molecule as a set of 3-D gaussians and its reduction to a
// small record of shape moments: volume, the principal second moments and
// ten third-moment combinations in an oriented principal frame.
//
// Three descriptions: "atoms" (one gaussian per atom), "bonds" (atom
// gaussians and one overlap gaussian per bond) and "full" (atom gaussians and
// the inclusion-exclusion overlaps of every order whose volume exceeds
// 0.1 cubic angstrom). The builders share process-wide workspaces, lookup
// tables and a k-d tree: they run on one thread and are not reentrant.
#pragma once

#include "pbq/foundation/gaussian_record.h"
#include "pbq/foundation/object.h"

namespace pbq {

// The moments handed to callers.
struct shape_moment_set {
  float volume;
  float second[3];  // eigenvalues of the central second-moment matrix, in solver order
  // In the oriented principal frame, with t_abc the projected third moments:
  // t000 + t110 + t220, t001 + t111 + t221, t002 + t112 + t222,
  // 1.5 (0.6666 t222 - t002 - t112), 0.6123725 (4 t220 - t000 - t110),
  // 0.6123725 (4 t221 - t111 - t001), 1.936492 (t002 - t112), 3.872983 t012,
  // 0.7905649 (t000 - 3 t110), 0.7905649 (3 t001 - t111).
  float third[10];
};
static_assert(sizeof(shape_moment_set) == 14 * sizeof(float));

// Gaussian height of the atom gaussians.
inline constexpr float shape_gaussian_height = 2.7f;
// Overlaps below this volume (cubic angstrom) are left out of "full" sets.
inline constexpr float shape_volume_cutoff = 0.1f;
// Above this many atoms the "full" builder finds candidates with the k-d tree.
inline constexpr int shape_tree_threshold = 200;
// Entries of each "full" lookup table.
inline constexpr int shape_table_size = 1001;

// The runner's entry: make_molecule_gaussians with hydrogens dropped.
// Returns 1 (0 for a kind that is none of "atoms", "bonds", "full").
int molecule_gaussian_frame(object_handle molecule, const char* kind, shape_moment_set* out);

// Builds the kind's gaussian set of the molecule (hydrogens dropped unless
// keep_hydrogens is 1), reduces it to *out and frees the set. A molecule
// without gaussians gives all moments 0. Returns 1, or 0 for an unknown kind.
int make_molecule_gaussians(object_handle molecule, shape_moment_set* out, const char* kind,
                            int keep_hydrogens);

// Atom gaussians (volume 4 pi r^3 / 3 each) and, with with_bonds, one
// overlap gaussian per bond after them, as the molecule's block
// "atomic_gaussians" (re-using *set). Atoms of radius 0 and, when dropped,
// hydrogens take no part, nor do their bonds. Returns 1, or 0 (nothing made)
// when the molecule has no atoms or hydrogens must be dropped and no element
// codes can be had.
int make_atom_gaussians(object_handle molecule, int with_bonds, int drop_hydrogens, gaussian_record** set,
                        int* count);

// Atom gaussians and their overlaps of every order above the volume cut-off,
// with the inclusion-exclusion sign in the volume (negative for odd order),
// as the molecule's block "gspheres" (re-using *set). Atoms of radius 0 and,
// when dropped, hydrogens take no part. Returns 1, or 0 as
// make_atom_gaussians (also when the coordinates cannot be read).
int make_full_gaussians(object_handle molecule, int drop_hydrogens, gaussian_record** set, int* count);

// Grow the process-wide workspaces (never shrink them). Return 1; the atom
// form returns 0 and does nothing for n = 0.
int ensure_gaussian_workspace(int records);
int ensure_atom_workspace(int atoms);

// Builds the four "full" lookup tables for the smallest exponent alpha_min,
// the largest radius r_max and the ratio scale x (entry i serves exponent
// ratios u_i = (i + 0.5) / x): overlap share F = u/(u + 1), log factor
// G = ln(2.7 F^1.5), reach factor H = (u + 1)/(u alpha_min), and the volume
// table E[i] = 0.1 exp(i Lmax / 1000), Lmax = ln(4 pi r_max^3 / 3) - ln 0.1.
void build_gaussian_tables(float alpha_min, float r_max, float x);

// Volume, centroid (3 floats), principal axes (9 floats, row i the unit axis
// i, oriented) and moments of a gaussian set. A set of total volume 0 gives
// all moments 0, centroid 0 and the unit axes. Returns 1.
int gaussian_moments(int count, const gaussian_record* set, shape_moment_set* out, float* centroid,
                     float* axes);

// Fills the symmetric 3x3x3 table t[9 i + 3 j + k] from the ten components
// xxx, yyy, zzz, xxy, xxz, xyy, yyz, xzz, yzz, xyz. Returns 1.
int fill_sym3_index(float* t, float xxx, float yyy, float zzz, float xxy, float xxz, float xyy, float yyz,
                    float xzz, float yzz, float xyz);
// Sum over i, j, k of axis_a[i] axis_b[j] axis_c[k] t[i][j][k]; axes holds
// one axis per row.
float project_third_moment(const float* t, const float* axes, int a, int b, int c);

// Cyclic Jacobi eigen solver of a real symmetric n x n matrix a (row-major):
// eigenvalues into d, eigenvectors into the columns of v (row-major n x n,
// column j belongs to d[j]), the number of rotations into *rotations. The
// elements of a above the diagonal are destroyed. After 50 sweeps without
// convergence it prints "Error : too many iterations in routine vf_jacobi\n"
// and keeps the values of the last sweep.
void vf_jacobi(float* a, int n, float* d, float* v, int* rotations);
// vf_jacobi, then a is made whole again from its lower triangle.
void jacobi_symmetric(float* a, int n, float* d, float* v);

}  // namespace pbq
