#include "mdveltor/sitelist.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "mdveltor/blocks/box.h"
#include "mdveltor/pairutil.h"
#include "mdveltor/simdisa.h"
#include "mdveltor/sitelistk.h"

namespace mdveltor {

namespace sitelistk {

Candidates candidates() {
  switch (simdIsa()) {
#if defined(QRV_HAVE_ISA_AVX512)
    case SimdIsa::Avx512: return candidatesAvx512;
#endif
#if defined(QRV_HAVE_ISA_AVX2)
    case SimdIsa::Avx2: return candidatesAvx2;
#endif
    default: return candidatesBaseline;
  }
}

}  // namespace sitelistk

namespace {

void boxKey(double* k) {
  const Pbcbox& p = pbcbox;
  const int shape = p.orthogonal != 0   ? 1
                    : p.monoclinic != 0 ? 2
                    : p.triclinic != 0  ? 3
                    : p.octahedron != 0 ? 4
                                        : 0;
  k[0] = p.use_image != 0 ? 1.0 : 0.0;
  k[1] = shape;
  k[2] = p.replicaneeded;
  k[3] = p.aaxis;
  k[4] = p.baxis;
  k[5] = p.caxis;
  k[6] = p.alpha;
  k[7] = p.beta;
  k[8] = p.gamma;
}

inline void imaged(double& dx, double& dy, double& dz) {
  if (pbcbox.use_image != 0) boxImage(dx, dy, dz);
}

// Cell of a fractional coordinate among count cells over one period.
inline int periodicCell(double u, int count) {
  u -= std::floor(u);
  const int c = static_cast<int>(u * count);
  return c < 0 ? 0 : c >= count ? count - 1 : c;
}

// Largest reach along b and c (cells rl / reach wide). Finer cells across
// the runs visit fewer sites beyond the list radius but make the runs
// shorter, which costs more than it saves where a vector holds 8 sites.
constexpr int kReachYZ = 2;
int reachYZFor(SimdIsa isa) { return isa == SimdIsa::Avx512 ? 1 : kReachYZ; }

struct Grid {
  int nx = 0, ny = 0, nz = 0, reach = 1, reachYZ = 1;
  bool periodic = false;
  std::vector<int> cellOf, start, sites;
  std::vector<double> x, y, z;  // positions of the sites in cell order
};

// Cells at least rl / reachYZ wide along b and c and rl / reach along a,
// with the largest reaches (reachYZ up to kReachYZ, then reach up to 3) for
// which the box holds 2 reach + 1 such cells along each axis (the neighbour
// cells along a are long runs of sites in cell order, and finer cells visit
// fewer sites outside the list radius), or false when not even three cells
// of width rl fit along every axis.
bool placeOnGrid(Grid& g, int n, const double* x, const double* y, const double* z, double rl) {
  const Pbcbox& p = pbcbox;
  const double grow = 1.0 + 1e-9;  // rounding at the cell faces
  std::vector<double> u(static_cast<std::size_t>(n)), v(u), w(u);
  double wa, wb, wc;
  if (p.use_image != 0) {
    if (p.octahedron != 0 || p.replicaneeded != 0) return false;
    g.periodic = true;
    if (p.orthogonal != 0) {
      wa = p.aaxis, wb = p.baxis, wc = p.caxis;
      for (int s = 0; s < n; ++s) {
        u[s] = x[s] / p.aaxis;
        v[s] = y[s] / p.baxis;
        w[s] = z[s] / p.caxis;
      }
    } else if (p.monoclinic != 0 || p.triclinic != 0) {
      // Lattice vectors A, B, C; the width across each pair of faces is the
      // volume over the area spanned by the other two vectors.
      const double ax = p.aaxis, bx = p.baxis * p.gammacos, by = p.baxis * p.gammasin;
      const double cx = p.caxis * p.betacos, cy = p.caxis * p.betaterm, cz = p.caxis * p.gammaterm;
      const double vol = ax * by * cz;
      const double bcx = by * cz, bcy = -bx * cz, bcz = bx * cy - by * cx;  // B x C
      const double cay = ax * cz, caz = -ax * cy;                           // C x A (x = 0)
      wa = vol / std::sqrt(bcx * bcx + bcy * bcy + bcz * bcz);
      wb = vol / std::sqrt(cay * cay + caz * caz);
      wc = cz;
      for (int s = 0; s < n; ++s) {
        const double zf = z[s] / p.gammaterm;
        const double yf = (y[s] - zf * p.betaterm) / p.gammasin;
        const double xf = x[s] - zf * p.betacos - yf * p.gammacos;
        u[s] = xf / p.aaxis;
        v[s] = yf / p.baxis;
        w[s] = zf / p.caxis;
      }
    } else {
      return false;
    }
    double na = 0, nb = 0, nc = 0;
    for (g.reachYZ = reachYZFor(simdIsa()); g.reachYZ >= 1; --g.reachYZ) {
      const double wyz = rl * grow / g.reachYZ, syz = 2.0 * g.reachYZ + 1.0;
      nb = std::floor(wb / wyz), nc = std::floor(wc / wyz);
      if (!(nb >= syz && nc >= syz)) continue;
      for (g.reach = 3; g.reach >= 1; --g.reach) {
        const double width = rl * grow / g.reach, span = 2.0 * g.reach + 1.0;
        na = std::floor(wa / width);
        if (na >= span && na * nb * nc <= 8.0 * n + 1000.0) break;
      }
      if (g.reach >= 1) break;
    }
    if (g.reachYZ < 1) return false;
    g.nx = static_cast<int>(na), g.ny = static_cast<int>(nb), g.nz = static_cast<int>(nc);
    g.cellOf.resize(static_cast<std::size_t>(n));
    for (int s = 0; s < n; ++s)
      g.cellOf[s] =
          periodicCell(u[s], g.nx) + g.nx * (periodicCell(v[s], g.ny) + g.ny * periodicCell(w[s], g.nz));
  } else {
    g.periodic = false;
    double lo[3] = {x[0], y[0], z[0]}, hi[3] = {x[0], y[0], z[0]};
    for (int s = 0; s < n; ++s) {
      const double c[3] = {x[s], y[s], z[s]};
      for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], c[a]), hi[a] = std::max(hi[a], c[a]);
    }
    int cnt[3];
    double total = 1;
    for (int a = 0; a < 3; ++a) {
      const double k = std::floor((hi[a] - lo[a]) / (rl * grow));
      cnt[a] = !(k >= 1) ? 1 : k > 1000 ? 1000 : static_cast<int>(k);
      total *= cnt[a];
    }
    if (!std::isfinite(lo[0] + lo[1] + lo[2] + hi[0] + hi[1] + hi[2]) || total > 8.0 * n + 1000.0)
      return false;
    g.nx = cnt[0], g.ny = cnt[1], g.nz = cnt[2];
    auto cell = [](double c, double l, double h, int k) {
      const int i = h > l ? static_cast<int>((c - l) / (h - l) * k) : 0;
      return i < 0 ? 0 : i >= k ? k - 1 : i;
    };
    g.cellOf.resize(static_cast<std::size_t>(n));
    for (int s = 0; s < n; ++s)
      g.cellOf[s] = cell(x[s], lo[0], hi[0], g.nx) +
                    g.nx * (cell(y[s], lo[1], hi[1], g.ny) + g.ny * cell(z[s], lo[2], hi[2], g.nz));
  }
  const int ncell = g.nx * g.ny * g.nz;
  g.start.assign(static_cast<std::size_t>(ncell) + 1, 0);
  for (int s = 0; s < n; ++s) ++g.start[static_cast<std::size_t>(g.cellOf[s]) + 1];
  for (int c = 0; c < ncell; ++c) g.start[c + 1] += g.start[c];
  std::vector<int> pos(g.start.begin(), g.start.end() - 1);
  // Eight entries beyond the last for the candidate test's vectors.
  const std::size_t padded = static_cast<std::size_t>(n) + 8;
  g.sites.assign(padded, -1);
  for (int s = 0; s < n; ++s) g.sites[static_cast<std::size_t>(pos[g.cellOf[s]]++)] = s;
  g.x.assign(padded, 0.0), g.y.assign(padded, 0.0), g.z.assign(padded, 0.0);
  for (int e = 0; e < n; ++e) {
    const int s = g.sites[static_cast<std::size_t>(e)];
    g.x[e] = x[s], g.y[e] = y[s], g.z[e] = z[s];
  }
  return true;
}

// Neighbour cells of a cell along one axis: the cell and reach cells on
// either side, wrapped (distinct cells) or clipped at the ends.
int axisCells(int c, int count, int reach, bool periodic, int* out) {
  int k = 0;
  for (int o = -reach; o <= reach; ++o) {
    int e = c + o;
    if (periodic) {
      e = (e + count) % count;
    } else if (e < 0 || e >= count) {
      continue;
    }
    bool seen = false;
    for (int q = 0; q < k; ++q) seen = seen || out[q] == e;
    if (!seen) out[k++] = e;
  }
  return k;
}

}  // namespace

void buildSiteList(SiteList& list, int n, const int* key, const double* x, const double* y, const double* z,
                   double off) {
  const double rl = off + kSiteListBuffer;
  const double rl2 = rl * rl;
  list.start.assign(static_cast<std::size_t>(n) + 1, 0);
  list.partner.clear();
  Grid g;
  list.grid = n > 1 && placeOnGrid(g, n, x, y, z, rl);
  const Pbcbox& p = pbcbox;
  const bool ortho = p.use_image != 0 && p.orthogonal != 0;
  const double la = p.aaxis, lb = p.baxis, lc = p.caxis, ha = p.halfa, hb = p.halfb, hc = p.halfc;
  // Imaged separation: in the orthogonal box one period per axis, branch
  // free, and boxImage() only when that leaves a component beyond half.
  auto separation = [&](double dx, double dy, double dz) __attribute__((always_inline)) {
    if (ortho) {
      const double ux = dx, uy = dy, uz = dz;
      dx -= la * static_cast<double>(dx > ha);
      dx += la * static_cast<double>(dx < -ha);
      dy -= lb * static_cast<double>(dy > hb);
      dy += lb * static_cast<double>(dy < -hb);
      dz -= lc * static_cast<double>(dz > hc);
      dz += lc * static_cast<double>(dz < -hc);
      if (std::fabs(dx) > ha || std::fabs(dy) > hb || std::fabs(dz) > hc) {
        dx = ux, dy = uy, dz = uz;
        boxImage(dx, dy, dz);
      }
    } else {
      imaged(dx, dy, dz);
    }
    return dx * dx + dy * dy + dz * dz;
  };
  const double len[3] = {la, lb, lc}, half[3] = {ha, hb, hc};
  const sitelistk::Candidates cand = sitelistk::candidates();
  std::vector<int> row(static_cast<std::size_t>(n) + 8);  // room for a vector store beyond the last
  for (int s = 0; s < n; ++s) {
    int kept = 0;
    const double xs = x[s], ys = y[s], zs = z[s];
    if (list.grid) {
      const int c = g.cellOf[s];
      const int cx = c % g.nx, cy = (c / g.nx) % g.ny, cz = c / (g.nx * g.ny);
      int ey[2 * kReachYZ + 1], ez[2 * kReachYZ + 1];
      const int ky = axisCells(cy, g.ny, g.reachYZ, g.periodic, ey),
                kz = axisCells(cz, g.nz, g.reachYZ, g.periodic, ez);
      // Along x the neighbour cells are one or two runs of consecutive
      // cells, whose sites lie together in cell order.
      int runs[2][2], nrun = 0;
      const int lo = cx - g.reach, hi = cx + g.reach;
      if (!g.periodic) {
        runs[nrun][0] = std::max(lo, 0), runs[nrun][1] = std::min(hi, g.nx - 1), ++nrun;
      } else if (lo < 0) {
        runs[nrun][0] = 0, runs[nrun][1] = hi, ++nrun;
        runs[nrun][0] = g.nx + lo, runs[nrun][1] = g.nx - 1, ++nrun;
      } else if (hi >= g.nx) {
        runs[nrun][0] = lo, runs[nrun][1] = g.nx - 1, ++nrun;
        runs[nrun][0] = 0, runs[nrun][1] = hi - g.nx, ++nrun;
      } else {
        runs[nrun][0] = lo, runs[nrun][1] = hi, ++nrun;
      }
      for (int iz = 0; iz < kz; ++iz)
        for (int iy = 0; iy < ky; ++iy)
          for (int k = 0; k < nrun; ++k) {
            const int base = g.nx * (ey[iy] + g.ny * ez[iz]);
            // Every site of the run is written, kept when after s and
            // within the list radius (no branch on the test).
            const int b = g.start[base + runs[k][0]], end = g.start[base + runs[k][1] + 1];
            if (ortho) {
              kept += cand(g.x.data(), g.y.data(), g.z.data(), g.sites.data(), b, end, xs, ys, zs, s, len,
                           half, rl2, row.data() + kept);
              continue;
            }
            for (int e = b; e < end; ++e) {
              const int t = g.sites[static_cast<std::size_t>(e)];
              row[kept] = t;
              kept += static_cast<int>(t > s) &
                      static_cast<int>(separation(xs - g.x[e], ys - g.y[e], zs - g.z[e]) <= rl2);
            }
          }
      std::sort(row.begin(), row.begin() + kept);
    } else {
      for (int t = s + 1; t < n; ++t) {
        row[kept] = t;
        kept += static_cast<int>(separation(xs - x[t], ys - y[t], zs - z[t]) <= rl2);
      }
    }
    list.partner.insert(list.partner.end(), row.begin(), row.begin() + kept);
    list.start[static_cast<std::size_t>(s) + 1] = static_cast<int>(list.partner.size());
  }
  list.key.assign(key, key + n);
  list.rx.assign(x, x + n);
  list.ry.assign(y, y + n);
  list.rz.assign(z, z + n);
  list.off = off;
  list.buffer = kSiteListBuffer;
  boxKey(list.box);
  ++list.builds;
}

namespace {

// Unit lattice directions of the box shape (columns: a, b, c), the same for
// every box of these angles.
void unitLattice(double m[3][3]) {
  const Pbcbox& p = pbcbox;
  const bool skewed = p.monoclinic != 0 || p.triclinic != 0;
  const double col[3][3] = {
      {1.0, 0.0, 0.0},
      {skewed ? p.gammacos : 0.0, skewed ? p.gammasin : 1.0, 0.0},
      {skewed ? p.betacos : 0.0, skewed ? p.betaterm : 0.0, skewed ? p.gammaterm : 1.0}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[r][c] = col[c][r];
}

// The box of the build scaled along its axes into the current one, same
// shape and angles: the linear map A that takes the build's lattice onto the
// current lattice (A = M diag(lambda) M^-1, M the unit lattice directions,
// lambda the ratios of the axis lengths) and a lower bound of how much A can
// shorten a vector (|A v| >= sigma |v|). Returns false when the boxes are not
// related by such a map (a truncated octahedron scaled unevenly, lengths that
// are not positive and finite).
bool boxScaling(const double* built, double a[3][3], double& sigma) {
  const Pbcbox& p = pbcbox;
  const double lam[3] = {p.aaxis / built[3], p.baxis / built[4], p.caxis / built[5]};
  for (const double l : lam)
    if (!(l > 0.0 && std::isfinite(l))) return false;
  const double lmin = std::min({lam[0], lam[1], lam[2]}), lmax = std::max({lam[0], lam[1], lam[2]});
  if (p.orthogonal != 0 || p.octahedron != 0) {
    if (p.octahedron != 0 && lmin != lmax) return false;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) a[r][c] = r == c ? lam[r] : 0.0;
    sigma = lmin;
    return true;
  }
  // Skewed boxes: A from its action on the fractional axes. With
  // mu = (1/lmin + 1/lmax) / 2, A^-1 = mu I + E, E = M diag(1/lambda - mu)
  // M^-1, so |A^-1| <= mu + |E|_F and sigma = 1 / that.
  double m[3][3], mi[3][3];
  unitLattice(m);
  // M^-1 column by column: the fractional (skewed) components of e_j.
  for (int j = 0; j < 3; ++j) {
    const double v[3] = {j == 0 ? 1.0 : 0.0, j == 1 ? 1.0 : 0.0, j == 2 ? 1.0 : 0.0};
    const double zf = v[2] / p.gammaterm;
    const double yf = (v[1] - zf * p.betaterm) / p.gammasin;
    const double xf = v[0] - zf * p.betacos - yf * p.gammacos;
    mi[0][j] = xf, mi[1][j] = yf, mi[2][j] = zf;
  }
  const double mu = 0.5 * (1.0 / lmin + 1.0 / lmax);
  double frob = 0.0;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      double sa = 0.0, se = 0.0;
      for (int k = 0; k < 3; ++k) {
        sa += m[r][k] * lam[k] * mi[k][c];
        se += m[r][k] * (1.0 / lam[k] - mu) * mi[k][c];
      }
      a[r][c] = sa;
      frob += se * se;
    }
  sigma = 1.0 / (mu + std::sqrt(frob));
  return std::isfinite(sigma) && sigma > 0.0;
}

}  // namespace

void refreshSiteList(SiteList& list, int n, const int* key, const double* x, const double* y, const double* z,
                     double off) {
  bool stale = off != list.off || list.buffer != kSiteListBuffer || static_cast<int>(list.key.size()) != n ||
               !std::equal(key, key + n, list.key.begin());
  bool scaled = false;
  if (!stale) {
    double b[9];
    boxKey(b);
    // Shape, imaging and copies must match; box lengths matter only with
    // images, and a box that only changed its lengths (a barostat) keeps
    // the list when the scaling cannot have brought an unlisted pair inside.
    stale = !(b[0] == list.box[0] && b[1] == list.box[1] && b[2] == list.box[2] && b[6] == list.box[6] &&
              b[7] == list.box[7] && b[8] == list.box[8]);
    scaled = !stale && b[0] != 0.0 && !(b[3] == list.box[3] && b[4] == list.box[4] && b[5] == list.box[5]);
  }
  if (!stale && !scaled) {
    const double lim = 0.5 * kSiteListBuffer - 1e-9;
    const double lim2 = lim * lim;
    for (int s = 0; s < n && !stale; ++s) {
      double dx = x[s] - list.rx[s], dy = y[s] - list.ry[s], dz = z[s] - list.rz[s];
      imaged(dx, dy, dz);
      // Not finite (a blown-up structure) counts as moved.
      stale = !(dx * dx + dy * dy + dz * dz <= lim2);
    }
  } else if (!stale) {
    // Scaled box: the build positions are carried along with the lattice
    // (A r), so an unlisted pair, imaged separation above off + buffer at
    // the build, is now at least sigma (off + buffer) apart before the sites
    // moved away from their carried positions; each may move by half of
    // what that leaves beyond the cut-off.
    double a[3][3], sigma = 0.0;
    stale = !boxScaling(list.box, a, sigma);
    const double lim = 0.5 * (sigma * (off + kSiteListBuffer) - off) - 1e-9;
    stale = stale || !(lim > 0.0);
    const double lim2 = lim * lim;
    for (int s = 0; s < n && !stale; ++s) {
      const double rx = list.rx[s], ry = list.ry[s], rz = list.rz[s];
      double dx = x[s] - (a[0][0] * rx + a[0][1] * ry + a[0][2] * rz);
      double dy = y[s] - (a[1][0] * rx + a[1][1] * ry + a[1][2] * rz);
      double dz = z[s] - (a[2][0] * rx + a[2][1] * ry + a[2][2] * rz);
      imaged(dx, dy, dz);
      stale = !(dx * dx + dy * dy + dz * dz <= lim2);
    }
  }
  if (stale) buildSiteList(list, n, key, x, y, z, off);
}

}  // namespace mdveltor
