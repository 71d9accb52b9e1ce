// Lattice Green's function tables and the lattice Coulomb pair routines.
#include "pbq/grid/lattice_coulomb.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "pbq/foundation/memtable.h"
#include "pbq/foundation/units.h"

namespace pbq {
namespace {

// Tabulates the potential of a point charge on a cubic lattice and uses it to find how charges
// spread over grid points act on one another. The first use integrates products of scaled Bessel
// functions for one ordered wedge of offsets, copies them by symmetry into an octant and a centred
// cube, and keeps the result in a single process-wide holder. The energy and force sums get each
// atom's cell and its 8 or 27 stencil weights, contract both sets of weights with the cube for
// near pairs, and switch to plain Coulomb for far ones. Point potentials read the octant or plain
// Coulomb directly.
constexpr int max_order = 32;

// e^-x I_n(x) for n = 0 .. 32. Below x = 2e4 by Miller's backward recurrence
// normalised with e^-x (I_0 + 2 sum I_k) = 1; above by the asymptotic series.
void scaled_bessel(double x, double out[max_order + 1]) {
  if (x <= 0.0) {
    out[0] = 1.0;
    for (int n = 1; n <= max_order; ++n) out[n] = 0.0;
    return;
  }
  // The series is short here because its terms are small: for n = 32 at x = 2e4 the first is
  // 4095/160000, about 0.026.
  if (x > 2.0e4) {
    const double lead = 1.0 / std::sqrt(2.0 * pi * x);
    for (int n = 0; n <= max_order; ++n) {
      const double mu = 4.0 * n * n;
      double term = 1.0, sum = 1.0;
      for (int k = 1; k <= 16; ++k) {
        const double odd = 2.0 * k - 1.0;
        term *= -(mu - odd * odd) / (k * 8.0 * x);
        sum += term;
        if (std::fabs(term) < 1e-18) break;
      }
      out[n] = lead * sum;
    }
    return;
  }
  // Starting far above the orders wanted lets the arbitrary starting value die out. At x = 2e4
  // this gives 32 + 40 + 1414 = 1486.
  const int start = max_order + 40 + static_cast<int>(std::sqrt(100.0 * x));
  double above = 0.0, here = 1e-30, sum = 0.0;
  for (int n = 0; n <= max_order; ++n) out[n] = 0.0;
  for (int k = start; k >= 1; --k) {
    // The recurrence I_(k-1) = I_(k+1) + (2k/x) I_k is stable only downwards; run upwards it would
    // amplify rounding errors.
    const double below = above + (2.0 * k / x) * here;
    if (k <= max_order) out[k] = here;
    sum += 2.0 * here;
    above = here;
    here = below;
    // For small x the values grow by huge factors per step. Everything built so far is scaled
    // together, so the ratios that the final division relies on are unchanged.
    if (here > 1e250) {
      above *= 1e-250;
      here *= 1e-250;
      sum *= 1e-250;
      for (int n = 0; n <= max_order; ++n) out[n] *= 1e-250;
    }
  }
  out[0] = here;
  // The loop added each order from 1 up twice; order 0 enters the normalising sum once.
  sum += here;
  for (int n = 0; n <= max_order; ++n) out[n] /= sum;
}

struct packed_triple {
  int i, j, k;
};

std::vector<packed_triple> packed_order() {
  // One representative per set of offsets that differ only in sign or in the order of the axes,
  // with i >= j >= k, inside a ball of radius 32.
  std::vector<packed_triple> t;
  for (int i = 0; i <= max_order; ++i)
    for (int j = 0; j <= i; ++j)
      for (int k = 0; k <= j; ++k)
        if (i * i + j * j + k * k <= 1024) t.push_back({i, j, k});
  return t;
}

// G(i, j, k) = integral over t > 0 of prod e^-2t I_n(2t), by the trapezoid
// rule in s = ln t (the integrand is smooth and decays at both ends), with
// the t^-3/2 tail beyond the last node added in closed form.
std::vector<double> green_values(const std::vector<packed_triple>& order) {
  std::vector<double> g(order.size(), 0.0);
  const double s0 = std::log(1e-10), s1 = std::log(1e14), ds = 0.01;
  const int nodes = static_cast<int>((s1 - s0) / ds) + 1;
  double f[max_order + 1];
  for (int n = 0; n < nodes; ++n) {
    const double t = std::exp(s0 + ds * n);
    scaled_bessel(2.0 * t, f);
    // The extra factor t comes from dt = t ds, and the two end nodes count half. The range from
    // 1e-10 to 1e14 gives 5527 nodes.
    const double w = ds * t * ((n == 0 || n == nodes - 1) ? 0.5 : 1.0);
    for (std::size_t e = 0; e < order.size(); ++e) g[e] += w * f[order[e].i] * f[order[e].j] * f[order[e].k];
  }
  const double t_end = std::exp(s0 + ds * (nodes - 1));
  // One tail serves all the offsets, because at large t the scaled Bessel functions of all these
  // orders approach the same 1/sqrt(4 pi t).
  const double tail = 2.0 * std::pow(4.0 * pi, -1.5) / std::sqrt(t_end);
  for (double& v : g) v += tail;
  return g;
}

// The table is built once and kept for the life of the process, and references to it are handed
// out, so it must not be replaced while in use.
struct table_holder {
  std::unique_ptr<lattice_table> table;
  bool unpacked = false;
};

table_holder& holder() {
  static table_holder h;
  return h;
}

inline std::int64_t centred_index(std::int32_t di, std::int32_t dj, std::int32_t dk) {
  constexpr std::int64_t S = lattice_centred_side;
  return (dk + lattice_reach) * S * S + (dj + lattice_reach) * S + (di + lattice_reach);
}

// Offset of each stencil point relative to the atom's cell.
struct stencil_shape {
  int points;
  int o[27][3];
};

const stencil_shape& shape_of(int stencil) {
  // The points must stand in the order in which the weights are stored, since one index reads
  // both. In the quadratic stencil the atom's own cell is point 13.
  static const stencil_shape linear = {
      8, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}};
  static const stencil_shape quadratic = [] {
    stencil_shape s{27, {}};
    int c = 0;
    for (int z = -1; z <= 1; ++z)
      for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x, ++c) {
          s.o[c][0] = x;
          s.o[c][1] = y;
          s.o[c][2] = z;
        }
    return s;
  }();
  return stencil == 1 ? quadratic : linear;
}

// Per-call view of the stencil weights that atom_grid_fractions produced.
struct pair_weights {
  // Each atom has `per` consecutive weights and three cell indices. The derivative pointers may be
  // read only when the stencils were made with derivatives.
  const float* w;
  const float* dw[3];
  const std::int32_t* cell;
  int per;
  std::int64_t block;
  const float* weights(std::int32_t a) const { return w + per * static_cast<std::int64_t>(a); }
  const float* derivative(int axis, std::int32_t a) const {
    return dw[axis] + per * static_cast<std::int64_t>(a);
  }
};

// Largest per-axis cell difference whose stencil offsets stay inside the
// centred cube.
inline int cube_limit(int stencil) { return lattice_reach - (stencil == 1 ? 2 : 1); }

// Callers must test this before pair_partials: the difference of two stencil offsets reaches 1 per
// axis for the linear stencil and 2 for the quadratic one, and beyond the limit the index would
// leave the cube or land in another row.
inline bool cells_within(const std::int32_t* ca, const std::int32_t* cb, int limit) {
  for (int d = 0; d < 3; ++d)
    if (std::abs(cb[d] - ca[d]) > limit) return false;
  return true;
}

// u[s] = sum_t w_b[t] T(c_b + t - c_a - s) for every stencil point s of a.
void pair_partials(const lattice_table& T, const stencil_shape& sh, const std::int32_t* ca,
                   const std::int32_t* cb, const float* wb, float* u) {
  const std::int32_t D[3] = {cb[0] - ca[0], cb[1] - ca[1], cb[2] - ca[2]};
  std::int64_t toff[27];
  for (int t = 0; t < sh.points; ++t)
    toff[t] = centred_index(D[0] + sh.o[t][0], D[1] + sh.o[t][1], D[2] + sh.o[t][2]);
  for (int s = 0; s < sh.points; ++s) {
    // centred_index is linear in its arguments, so taking this shift from toff[t] gives the
    // element for D + t - s without building the index again for each of the points squared.
    const std::int64_t soff = centred_index(sh.o[s][0], sh.o[s][1], sh.o[s][2]) - centred_index(0, 0, 0);
    float acc = 0.0f;
    for (int t = 0; t < sh.points; ++t) acc += wb[t] * T.centred[toff[t] - soff];
    u[s] = acc;
  }
}

float pair_value(const lattice_table& T, const stencil_shape& sh, const std::int32_t* ca,
                 const std::int32_t* cb, const float* wa, const float* wb) {
  float u[27];
  pair_partials(T, sh, ca, cb, wb, u);
  float v = 0.0f;
  for (int s = 0; s < sh.points; ++s) v += wa[s] * u[s];
  return v;
}

// 1 / sqrt(x) for x >= 1 in the table's units: the table at the nearest
// integer refined by one Newton step, or directly at 10000 and above.
inline float inverse_root(const lattice_table& T, float x) {
  // The step y0*(3 - x*y0^2)/2 corrects for the distance to the nearest integer. For x = 150.4 the
  // entry for 150 is 0.0816497 and the result 0.0815408, against an exact 0.0815410.
  const long n = std::lround(x);
  if (n >= lattice_inv_sqrt_count || n < 1) return 1.0f / std::sqrt(x);
  const float y0 = T.inv_sqrt[n];
  return y0 * (3.0f - x * y0 * y0) * 0.5f;
}

void ensure_unpacked(object_handle owner) {
  // The message is logged only if nothing has built the table before, since lattice_tables sets
  // the same flag when it builds on demand.
  if (holder().unpacked) return;
  const int n = unpack_lattice_tables();
  object_log(owner, "unpacked %d elements\n", n);
}

}  // namespace

int unpack_lattice_tables() {
  table_holder& h = holder();
  if (!h.table) {
    auto t = std::make_unique<lattice_table>();
    // Offsets outside the ball of radius 32 keep this 0, in the cube as well, so readers must stay
    // inside the ball and use plain Coulomb beyond it.
    std::fill(std::begin(t->octant), std::end(t->octant), 0.0f);
    const std::vector<packed_triple> order = packed_order();
    const std::vector<double> g = green_values(order);
    for (std::size_t e = 0; e < order.size(); ++e) {
      const float v = static_cast<float>(source_factor_d * g[e]);
      const int p[3] = {order[e].i, order[e].j, order[e].k};
      static const int perm[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
      // Writes the value to all six axis orders; 33 is max_order + 1 and 1089 its square. A triple
      // with equal members, such as (2, 2, 0), just writes the same cells twice.
      for (const auto& q : perm) t->octant[p[q[2]] * 1089 + p[q[1]] * 33 + p[q[0]]] = v;
    }
    for (int dk = -lattice_reach; dk <= lattice_reach; ++dk)
      for (int dj = -lattice_reach; dj <= lattice_reach; ++dj)
        for (int di = -lattice_reach; di <= lattice_reach; ++di)
          t->centred[centred_index(di, dj, dk)] =
              t->octant[std::abs(dk) * 1089 + std::abs(dj) * 33 + std::abs(di)];
    // A filler that inverse_root does not read: it works directly when the rounded argument is
    // below 1.
    t->inv_sqrt[0] = 0.0f;
    for (int n = 1; n < lattice_inv_sqrt_count; ++n)
      t->inv_sqrt[n] = static_cast<float>(1.0 / std::sqrt(static_cast<double>(n)));
    h.table = std::move(t);
  }
  h.unpacked = true;
  return lattice_packed_count;
}

const lattice_table& lattice_tables() {
  if (!holder().table) unpack_lattice_tables();
  return *holder().table;
}

float lattice_value(std::int32_t di, std::int32_t dj, std::int32_t dk) {
  const std::int64_t a = std::abs(static_cast<std::int64_t>(di)), b = std::abs(static_cast<std::int64_t>(dj)),
                     c = std::abs(static_cast<std::int64_t>(dk));
  const std::int64_t r2 = a * a + b * b + c * c;
  // A squared distance below 1024 keeps each index under 32, so the element exists and was filled.
  // Offset (3, -4, 12) has 169 and reads element 12*1089 + 4*33 + 3 = 13203.
  if (r2 < 1024) return lattice_tables().octant[c * 1089 + b * 33 + a];
  return coulomb_kt_angstrom / std::sqrt(static_cast<float>(r2));
}

float lattice_point_potential(std::int32_t i, std::int32_t j, std::int32_t k, const qarray_entry* entries,
                              std::int32_t count, std::int32_t /*red_count*/, std::int32_t nx,
                              std::int32_t ny) {
  const lattice_table& T = lattice_tables();
  const std::int64_t plane = static_cast<std::int64_t>(nx) * ny;
  float sum = 0.0f;
  for (std::int32_t e = 0; e < count; ++e) {
    const std::int64_t g = entries[e].index;
    // Undoes index = i + nx*(j + ny*k), so nx and ny must be positive and those of the grid the
    // entries were made for. With both 10, index 345 gives ek = 3, ej = 4, ei = 5.
    const std::int64_t ek = g / plane, ej = (g - ek * plane) / nx, ei = g - ek * plane - ej * nx;
    const std::int64_t a = std::abs(ei - i), b = std::abs(ej - j), c = std::abs(ek - k);
    const std::int64_t r2 = a * a + b * b + c * c;
    const float p =
        r2 < 1024 ? T.octant[c * 1089 + b * 33 + a] : coulomb_kt_angstrom / std::sqrt(static_cast<float>(r2));
    sum += entries[e].charge * p;
  }
  return sum;
}

namespace {

// Frees both blocks when it goes out of scope, also when an exception passes through. A copy would
// free them a second time.
struct fraction_blocks {
  object_handle owner;
  float* frac = nullptr;
  std::int32_t* gpos = nullptr;
  ~fraction_blocks() {
    if (frac) free_Z(owner, frac);
    if (gpos) free_Z(owner, gpos);
  }
};

pair_weights view_weights(const fraction_blocks& b, std::int32_t count, int stencil) {
  pair_weights v{};
  v.per = stencil == 1 ? 27 : 8;
  v.block = static_cast<std::int64_t>(v.per) * std::max(count, 0);
  v.w = b.frac;
  // The weights and their x, y and z derivatives are four consecutive blocks of the same size in
  // one allocation.
  for (int d = 0; d < 3; ++d) v.dw[d] = b.frac + v.block * (d + 1);
  v.cell = b.gpos;
  return v;
}

// The atoms' grid cells and stencil weights (with their derivatives for the
// forces), held for one pair sum and freed with it.
struct atom_stencils {
  fraction_blocks blocks;
  pair_weights pw{};
  atom_stencils(object_handle owner, const atom_record* atoms, std::int32_t n, const float* charges,
                const grid_record* grid, int stencil, bool derivatives)
      : blocks{owner} {
    // Adding 2 to the stencil code asks for the derivative blocks as well, which only the force
    // sum reads.
    atom_grid_fractions(owner, atoms, n, charges, const_cast<grid_record*>(grid),
                        derivatives ? stencil + 2 : stencil, &blocks.frac, &blocks.gpos);
    pw = view_weights(blocks, n, stencil);
  }
};

inline float squared_distance(const atom_record& a, const atom_record& b) {
  const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
  return dx * dx + dy * dy + dz * dz;
}

}  // namespace

int lattice_coulomb_forces(object_handle owner, const atom_record* atoms, std::int32_t count,
                           const float* charges, float eps, const grid_record* grid, int stencil,
                           float** forces, float* energy) {
  ensure_unpacked(owner);
  const lattice_table& T = lattice_tables();
  const std::int32_t n = std::max(count, 0);
  stencil = stencil == 1 ? 1 : 0;
  float* f = malloc_Z_of<float>(owner, malloc_zeroed, 3 * static_cast<std::int64_t>(n), *forces, "force");
  *forces = f;
  const atom_stencils stencils(owner, atoms, n, charges, grid, stencil, true);
  const pair_weights& pw = stencils.pw;
  const stencil_shape& sh = shape_of(stencil);
  const float h = grid->spacing;
  // The lattice sum applies up to 10 spacings, compared here in squared angstrom. Beyond that, or
  // outside the cube, the pair is treated as two point charges.
  const float cut2 = (10.0f * h) * (10.0f * h);
  const float lattice_scale = 1.0f / (eps * h);
  // One more division by h than the energy scale, because the weight derivatives are taken per
  // grid spacing and the result is per angstrom.
  const float grad_scale = 1.0f / (eps * h * h);
  const float k_eps = coulomb_kt_angstrom / eps;
  const int limit = cube_limit(stencil);
  double e_total = 0.0;
  for (std::int32_t a = 0; a < n; ++a) {
    // An uncharged atom keeps the zeros its three force elements were allocated with.
    if (charges[a] == 0.0f) continue;
    double g[3] = {0.0, 0.0, 0.0};
    const std::int32_t* ca = pw.cell + 3 * a;
    for (std::int32_t b = 0; b < n; ++b) {
      if (charges[b] == 0.0f) continue;
      const float qq = charges[a] * charges[b];
      const float r2 = squared_distance(atoms[a], atoms[b]);
      const std::int32_t* cb = pw.cell + 3 * b;
      if (r2 > cut2 || !cells_within(ca, cb, limit)) {
        const float inv_r = inverse_root(T, r2);
        e_total += 0.5 * qq * k_eps * inv_r;
        // g gathers the derivative of the energy with respect to the position of a: for like
        // charges it points from a towards b.
        const float c = k_eps * qq * inv_r * inv_r * inv_r;
        g[0] += c * (atoms[b].x - atoms[a].x);
        g[1] += c * (atoms[b].y - atoms[a].y);
        g[2] += c * (atoms[b].z - atoms[a].z);
        continue;
      }
      float u[27];
      pair_partials(T, sh, ca, cb, pw.weights(b), u);
      const float* wa = pw.weights(a);
      float v = 0.0f, d[3] = {0.0f, 0.0f, 0.0f};
      for (int s = 0; s < sh.points; ++s) {
        v += wa[s] * u[s];
        for (int ax = 0; ax < 3; ++ax) d[ax] += pw.derivative(ax, a)[s] * u[s];
      }
      // The loops visit each pair from both sides, hence the half. The pair of an atom with itself
      // always lands here, so the total includes the lattice self energy.
      e_total += 0.5 * qq * v * lattice_scale;
      // No half here: only the visits with this a collect its derivative, and for a == b the half
      // cancels against the two equal derivatives of a symmetric product.
      for (int ax = 0; ax < 3; ++ax) g[ax] += qq * grad_scale * d[ax];
    }
    for (int ax = 0; ax < 3; ++ax) f[3 * static_cast<std::int64_t>(a) + ax] = static_cast<float>(g[ax]);
  }
  *energy = static_cast<float>(e_total);
  return 1;
}

int lattice_coulomb_energy(object_handle owner, const atom_record* atoms, std::int32_t count,
                           const float* charges, float eps, const grid_record* grid, int stencil,
                           float* energy) {
  ensure_unpacked(owner);
  const lattice_table& T = lattice_tables();
  const std::int32_t n = std::max(count, 0);
  stencil = stencil == 1 ? 1 : 0;
  const atom_stencils stencils(owner, atoms, n, charges, grid, stencil, false);
  const pair_weights& pw = stencils.pw;
  const stencil_shape& sh = shape_of(stencil);
  const float h = grid->spacing, inv_h = 1.0f / h;
  const float lattice_scale = 1.0f / (eps * h);
  const float k_eps = coulomb_kt_angstrom / eps;
  const int limit = cube_limit(stencil);
  double e_total = 0.0;
  for (std::int32_t a = 0; a < n; ++a) {
    if (charges[a] == 0.0f) continue;
    const std::int32_t* ca = pw.cell + 3 * a;
    for (std::int32_t b = a; b < n; ++b) {
      if (charges[b] == 0.0f) continue;
      // Each pair is visited once, so only the self pair carries a half. This matches the halved
      // double loop of lattice_coulomb_forces.
      const float qq = charges[a] * charges[b] * (a == b ? 0.5f : 1.0f);
      const float r2 = squared_distance(atoms[a], atoms[b]) * inv_h * inv_h;
      const std::int32_t* cb = pw.cell + 3 * b;
      // Distances are in spacings here, and the switch lies at 14 of them (196 = 14*14) against 10
      // in the force routine, so the two energies can differ slightly for pairs in between.
      if (r2 > 196.0f || !cells_within(ca, cb, limit)) {
        e_total += qq * k_eps * inverse_root(T, r2) * inv_h;
        continue;
      }
      e_total += qq * pair_value(T, sh, ca, cb, pw.weights(a), pw.weights(b)) * lattice_scale;
    }
  }
  *energy = static_cast<float>(e_total);
  return 1;
}

int lattice_coulomb_potentials(object_handle owner, const atom_record* atoms, std::int32_t count,
                               const float* charges, float eps, const grid_record* grid, int stencil,
                               float* potentials) {
  ensure_unpacked(owner);
  const lattice_table& T = lattice_tables();
  const std::int32_t n = std::max(count, 0);
  stencil = stencil == 1 ? 1 : 0;
  const atom_stencils stencils(owner, atoms, n, charges, grid, stencil, false);
  const pair_weights& pw = stencils.pw;
  const stencil_shape& sh = shape_of(stencil);
  const float scale = 1.0f / (eps * grid->spacing);
  for (std::int32_t a = 0; a < n; ++a) {
    // Atoms without charge keep the potential they came with. The others are paired only with
    // themselves, so the cell difference is 0 and no cutoff test is needed.
    if (charges[a] == 0.0f) continue;
    const std::int32_t* c = pw.cell + 3 * a;
    potentials[a] -= pair_value(T, sh, c, c, pw.weights(a), pw.weights(a)) * scale;
  }
  return 1;
}

void add_coulomb_potential_at_points(const float* points, float* potentials, std::int32_t point_count,
                                     const atom_record* atoms, const float* charges, std::int32_t atom_count,
                                     float eps) {
  for (std::int32_t a = 0; a < atom_count; ++a) {
    if (charges[a] == 0.0f) continue;
    const float c = charges[a] * coulomb_kt_angstrom / eps;
    for (std::int32_t p = 0; p < point_count; ++p) {
      const float dx = points[3 * p] - atoms[a].x, dy = points[3 * p + 1] - atoms[a].y,
                  dz = points[3 * p + 2] - atoms[a].z;
      // The small addend keeps the root finite for a point exactly on an atom, where it gives
      // about 3.2e-6 angstrom. At ordinary distances it vanishes in the conversion to float.
      // Results are added to potentials, so the caller must have initialised it.
      const float s = static_cast<float>(static_cast<double>(dx * dx + dy * dy + dz * dz) + 1e-11);
      potentials[p] += c / std::sqrt(s);
    }
  }
}

}  // namespace pbq
