// surfatom, surface: exposed area of atom spheres by the Gauss-Bonnet
// relation: area = R^2 (2 pi per closed boundary + sum of exterior angles +
// sum over boundary arcs of arc angle times cap cosine).
//
// The derivatives of surface are taken from the moving boundary: shifting a
// neighbour k by delta moves the edge of its cap on the central sphere, and
// the exposed area changes by the integral, over the exposed arcs of that
// cap's circle only, of the edge's normal displacement. For a circle at cap
// cosine g, radius rho and centre offset d_k (length b) this gives
//   dA/dd_k = (R / b) [ (b - g R) E e3 + rho (S e1 + C e2) ]
// with E the exposed angle, S and C the sums of sin(end) - sin(start) and
// cos(start) - cos(end) over the exposed arcs, (e1, e2, e3) the frame in
// which the arc angles are measured. The central atom receives the opposite.
#include "mdveltor/surface.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "mdveltor/blocks/all.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/fatal.h"
#include "mdveltor/numeric.h"
#include "mdveltor/units.h"

namespace mdveltor {

namespace {

constexpr int kMaxArc = 300;

// Guards of the sphere method against degenerate geometry:
// - a neighbour closer than this (squared) to the z axis through the centre
//   has no arc frame (e1 and e2 divide by that distance); it is moved off
//   the axis by kOffAxisShift in x.
constexpr double kOnAxisDistance2 = 1e-16;
constexpr double kOffAxisShift = 1e-8;
// Two spheres whose overlap, or whose gap to lying one inside the other, is
// at most this many angstrom are taken as not intersecting.
constexpr double kContactTolerance = 1e-8;
// Two cap centres less than this angle (radians) apart are one direction:
// the inner cap is dropped instead of being cut against the other.
constexpr double kSameDirectionAngle = 1e-8;
// Floor of the discriminant of two boundary circles' crossing points, so
// that nearly tangent circles still cut at one point instead of at NaN.
constexpr double kTangentDiscriminant = 1e-8;
// Shift of the centre, in each coordinate, for the one retry after a
// connectivity failure or a negative area.
constexpr double kRetryShift = 1e-8;

double clamp1(double x) { return std::max(-1.0, std::min(1.0, x)); }
// arccos of a value already in [-1, 1].
double arccos(double x) { return std::atan2(std::sqrt((1.0 + x) * (1.0 - x)), x); }

// Work tables of one sphere (kept in static storage).
struct Tables {
  // Per intersecting sphere, 1-based in sorted order after step 3.
  int atom[kMaxArc + 1];
  double dx[kMaxArc + 1], dy[kMaxArc + 1], dz[kMaxArc + 1];
  double s2[kMaxArc + 1], b2[kMaxArc + 1], b[kMaxArc + 1], g[kMaxArc + 1];
  double h[kMaxArc + 1], rho2[kMaxArc + 1], rho[kMaxArc + 1], theta[kMaxArc + 1];
  bool omit[kMaxArc + 1];
  int key[kMaxArc + 1];
  double gsort[kMaxArc + 1];
  // Per arc of the circle being walked.
  double arcstart[kMaxArc + 1], arcend[kMaxArc + 1], arcex[kMaxArc + 1];
  int arccut[kMaxArc + 1], arckey[kMaxArc + 1];
  // Per boundary link.
  int enter[kMaxArc + 2], leave[kMaxArc + 2];
  bool used[kMaxArc + 2];
  // Reorder scratch.
  double tmpd[kMaxArc + 1];
  int tmpi[kMaxArc + 1];
};

Tables g_surfatom;
Tables g_surface;

// The routine on whose behalf a sphere is computed: its name for messages,
// whether zero radii are skipped, and where derivatives go.
struct Caller {
  const char* name;
  bool skipZero;
  GradArr* deriv;  // nullptr: no derivatives
  double weight;
};

[[noreturn]] void overflow(const Caller& c) {
  logMessage(std::string(" ") + c.name + "  --  Increase the Value of MAXARC");
  fatal();
}

void warnAtom(const Caller& c, const char* what, int i) {
  // (/," NAME  --  ... at Atom",I6)
  rec::Record r;
  r.br().L(" ").L(c.name).L("  --  ").L(what).L(" at Atom").I(i, 6);
  logRecord(r);
}

void reorder(double* v, const int* key, int m, double* tmp) {
  for (int j = 1; j <= m; ++j) tmp[j] = v[key[j - 1]];
  for (int j = 1; j <= m; ++j) v[j] = tmp[j];
}

// The spheres that cut the central sphere at (xc, yc, zc) of radius rr, into
// t's per-sphere tables 1..m with their cap cosines g; returns m, or -1 when
// a sphere buries the central one whole.
int findNeighbours(Tables& t, int i, double xc, double yc, double zc, double rr, const AtomReals& rad,
                   const Caller& c) {
  const int n = atomxyz.n;
  int m = 0;
  for (int k = 1; k <= n; ++k) {
    if (k == i) continue;
    const double rk = rad(k);
    if (c.skipZero && rk == 0.0) continue;
    double dx = atomxyz.x(k) - xc, dy = atomxyz.y(k) - yc;
    const double dz = atomxyz.z(k) - zc;
    const double reach = rr + rk;
    if (std::fabs(dx) >= reach || std::fabs(dy) >= reach || std::fabs(dz) >= reach) continue;
    double s2 = dx * dx + dy * dy;
    if (s2 < kOnAxisDistance2) {
      dx = kOffAxisShift;
      dy = 0.0;
      s2 = kOnAxisDistance2;
    }
    const double b2 = s2 + dz * dz;
    const double b = std::sqrt(b2);
    if (reach - b <= kContactTolerance) continue;
    if (b - std::fabs(rr - rk) <= kContactTolerance) {
      if (rr - rk <= 0.0) return -1;  // buried
      continue;                       // k lies inside the central sphere
    }
    if (m >= kMaxArc) overflow(c);
    ++m;
    t.atom[m] = k;
    t.dx[m] = dx;
    t.dy[m] = dy;
    t.dz[m] = dz;
    t.s2[m] = s2;
    t.b2[m] = b2;
    t.b[m] = b;
    t.g[m] = (b2 + reach * (rr - rk)) / (2.0 * rr * b);
  }
  return m;
}

// Sorts the m intersecting spheres by cap cosine and completes each circle:
// its radius rho, the h term and the cap's half angle theta.
void sortByCapCosine(Tables& t, int m, double rr) {
  const double rr2 = rr * rr;
  for (int j = 1; j <= m; ++j) t.gsort[j - 1] = t.g[j];
  sortrkey(m, t.gsort, t.key);
  {
    int* ti = t.tmpi;
    for (int j = 1; j <= m; ++j) ti[j] = t.atom[t.key[j - 1]];
    for (int j = 1; j <= m; ++j) t.atom[j] = ti[j];
  }
  reorder(t.dx, t.key, m, t.tmpd);
  reorder(t.dy, t.key, m, t.tmpd);
  reorder(t.dz, t.key, m, t.tmpd);
  reorder(t.s2, t.key, m, t.tmpd);
  reorder(t.b2, t.key, m, t.tmpd);
  reorder(t.b, t.key, m, t.tmpd);
  reorder(t.g, t.key, m, t.tmpd);
  for (int j = 1; j <= m; ++j) {
    const double gr = t.g[j] * rr;
    t.rho2[j] = rr2 - gr * gr;
    t.rho[j] = std::sqrt(t.rho2[j]);
    t.h[j] = t.b[j] * gr;
    const double gc = clamp1(t.g[j]);
    t.theta[j] = units::kHalfPi - std::atan2(gc, std::sqrt((1.0 + gc) * (1.0 - gc)));
    t.omit[j] = false;
  }
}

// The angle between the directions to the centres of spheres k and j.
double capAngle(const Tables& t, int k, int j) {
  const double cs = (t.dx[k] * t.dx[j] + t.dy[k] * t.dy[j] + t.dz[k] * t.dz[j]) / (t.b[k] * t.b[j]);
  return arccos(clamp1(cs));
}

// Pairwise screening of the caps: a cap inside another one, or pointing the
// same way, is omitted; returns whether two caps cover the whole sphere.
bool capsCoverSphere(Tables& t, int m) {
  for (int k = 1; k < m; ++k) {
    if (t.omit[k]) continue;
    for (int j = k + 1; j <= m; ++j) {
      if (t.omit[j]) continue;
      const double al = capAngle(t, k, j);
      const double td = t.theta[k] + t.theta[j];
      if (al >= td) continue;
      if (al + t.theta[j] < t.theta[k]) {
        t.omit[j] = true;
        continue;
      }
      if (al <= kSameDirectionAngle) {
        t.omit[j] = true;
        continue;
      }
      if (units::kTwoPi - al <= td) return true;  // the two caps cover the sphere
    }
  }
  return false;
}

// Walks the nx boundary links (enter and leave keys); every closed boundary
// adds one to ib. Returns whether every link lies on a closed boundary (a
// failure adds one more to ib).
bool boundariesClose(Tables& t, int nx, int& ib) {
  bool connected = true;
  if (nx > 0) {
    for (int l = 1; l <= nx; ++l) t.used[l] = false;
    int count = 0;
    bool passed = false;
    for (int start = 1; start <= nx && !passed; ++start) {
      if (t.used[start]) continue;
      int cur = start;
      for (;;) {
        t.used[cur] = true;
        ++count;
        int found = 0;
        for (int l = 1; l <= nx; ++l)
          if (t.enter[l] == t.leave[cur]) {
            found = l;
            break;
          }
        if (found == 0) break;
        if (found == start) {
          ++ib;
          if (count == nx) passed = true;
          break;
        }
        // A walk that runs into a used link would circle forever.
        if (t.used[found]) break;
        cur = found;
      }
    }
    if (!passed) {
      ++ib;
      connected = false;
    }
  }
  return connected;
}

enum class Outcome { Area, Connectivity };

// One pass of the sphere method for the central sphere at (xc, yc, zc) of
// radius rr against the spheres of radius rad(k). Returns the area in area;
// Connectivity when the boundary links do not close.
Outcome onePass(Tables& t, int i, double xc, double yc, double zc, double rr, const AtomReals& rad,
                const Caller& c, bool derivs, double& area) {
  const double rr2 = rr * rr;
  area = 0.0;
  // 1. Intersecting spheres.
  const int m = findNeighbours(t, i, xc, yc, zc, rr, rad, c);
  if (m < 0) return Outcome::Area;  // buried

  // The derivative of the exposed area by the centre of neighbour j, for an
  // exposed angle e and exposed-arc sums sa, ca, added with the weight.
  auto addDerivative = [&](int j, double e, double sa, double ca) {
    if (!derivs) return;
    const double bj = t.b[j];
    const double f = rr / bj;
    const double radial = f * (bj - t.g[j] * rr) * e / bj;  // along d_j
    double vx = radial * t.dx[j], vy = radial * t.dy[j], vz = radial * t.dz[j];
    if (sa != 0.0 || ca != 0.0) {
      const double sk = std::sqrt(t.s2[j]);
      const double r1 = f * t.rho[j] * sa, r2 = f * t.rho[j] * ca;
      // e1 = (dx dz, dy dz, -s2) / (b sk), e2 = (-dy, dx, 0) / sk
      vx += r1 * t.dx[j] * t.dz[j] / (bj * sk) - r2 * t.dy[j] / sk;
      vy += r1 * t.dy[j] * t.dz[j] / (bj * sk) + r2 * t.dx[j] / sk;
      vz += -r1 * t.s2[j] / (bj * sk);
    }
    GradArr& d = *c.deriv;
    const int k = t.atom[j];
    const double w = c.weight;
    d(1, k) += w * vx;
    d(2, k) += w * vy;
    d(3, k) += w * vz;
    d(1, i) -= w * vx;
    d(2, i) -= w * vy;
    d(3, i) -= w * vz;
  };

  // 2. No neighbour or a single one.
  if (m == 0) {
    area = units::kFourPi * rr2;
    return Outcome::Area;
  }
  if (m == 1) {
    area = std::fmod(units::kTwoPi * (1.0 + t.g[1]), units::kFourPi) * rr2;
    t.rho[1] = std::sqrt(rr2 - (t.g[1] * rr) * (t.g[1] * rr));
    addDerivative(1, units::kTwoPi, 0.0, 0.0);
    return Outcome::Area;
  }

  // 3. Sort by cap cosine and complete each circle.
  sortByCapCosine(t, m, rr);

  // 4. Pairwise screening.
  if (capsCoverSphere(t, m)) return Outcome::Area;

  // 5. Arcs of every circle.
  double arcsum = 0.0, exang = 0.0;
  int ib = 0, nx = 0;
  for (int k = 1; k <= m; ++k) {
    if (t.omit[k]) continue;
    t.omit[k] = true;
    int narc = 0;
    bool wrap = false;
    const double sk = std::sqrt(t.s2[k]);
    const double gk = t.g[k];
    for (int j = 1; j <= m; ++j) {
      if (t.omit[j]) continue;
      if (!(capAngle(t, k, j) < t.theta[k] + t.theta[j])) continue;
      const double tt = (t.dx[j] * t.dx[k] + t.dy[j] * t.dy[k] + t.dz[j] * t.dz[k]) / t.b[k];
      const double u1 =
          (t.dx[j] * t.dx[k] * t.dz[k] + t.dy[j] * t.dy[k] * t.dz[k]) / (t.b[k] * sk) - t.dz[j] * sk / t.b[k];
      const double u2 = (t.dy[j] * t.dx[k] - t.dx[j] * t.dy[k]) / sk;
      const double q = u1 * u1 + u2 * u2;
      const double mm = tt * gk * rr - t.h[j];
      double dd = t.rho2[k] * q - mm * mm;
      if (dd < kTangentDiscriminant) dd = kTangentDiscriminant;
      const double w = std::sqrt(dd);
      double ae = arccos(clamp1((u1 * mm + u2 * w) / (q * t.rho[k])));
      if (u2 * mm - u1 * w < 0.0) ae = units::kTwoPi - ae;
      double as = arccos(clamp1((u1 * mm - u2 * w) / (q * t.rho[k])));
      if (u2 * mm + u1 * w < 0.0) as = units::kTwoPi - as;
      const double sv = (rr2 * tt - gk * rr * t.h[j]) / (t.rho[k] * t.rho[j] * t.b[j]);
      double ex;
      if (std::fabs(sv) < 1.0) {
        ex = -arccos(sv);
      } else if (sv >= 1.0) {
        ex = 0.0;
      } else {
        ex = -units::kPi;
      }
      auto record = [&](double s, double e) {
        if (narc >= kMaxArc - 1) overflow(c);
        ++narc;
        t.arcstart[narc] = s;
        t.arcend[narc] = e;
        t.arcex[narc] = ex;
        t.arccut[narc] = j;
      };
      if (ae > as) {
        record(as, ae);
      } else {
        record(0.0, ae);
        record(as, units::kTwoPi);
        wrap = true;
      }
    }
    t.omit[k] = false;

    double e;
    if (narc == 0) {
      e = units::kTwoPi;
      ++ib;
      addDerivative(k, units::kTwoPi, 0.0, 0.0);
    } else {
      for (int a = 1; a <= narc; ++a) t.gsort[a - 1] = t.arcstart[a];
      sortrkey(narc, t.gsort, t.arckey);
      // Arcs in start order: 1-based positions of the unsorted records.
      const int* order = t.arckey;
      int cur = order[0];
      double end = t.arcend[cur];
      e = t.arcstart[cur];
      // Exposed arcs: [0, first start], every gap, [last end, 2 pi].
      double sa = std::sin(e) - 0.0, ca = 1.0 - std::cos(e);
      for (int p = 2; p <= narc; ++p) {
        const int a = order[p - 1];
        const double st = t.arcstart[a];
        if (st > end) {
          exang += t.arcex[cur];
          e += st - end;
          sa += std::sin(st) - std::sin(end);
          ca += std::cos(end) - std::cos(st);
          if (nx >= kMaxArc - 1) overflow(c);
          ++nx;
          t.enter[nx] = kMaxArc * t.arccut[cur] + k;
          t.leave[nx] = kMaxArc * k + t.arccut[a];
        }
        if (t.arcend[a] >= end) {
          cur = a;
          end = t.arcend[a];
        }
      }
      e += units::kTwoPi - end;
      sa += 0.0 - std::sin(end);
      ca += std::cos(end) - 1.0;
      if (!wrap) {
        if (nx >= kMaxArc + 1) overflow(c);
        ++nx;
        t.enter[nx] = kMaxArc * t.arccut[cur] + k;
        t.leave[nx] = kMaxArc * k + t.arccut[order[0]];
        exang += t.arcex[cur];
      }
      addDerivative(k, e, sa, ca);
    }
    arcsum += e * gk;
  }

  // 6. Nothing exposed.
  if (arcsum == 0.0) return Outcome::Area;

  // 7. Every boundary must close on itself.
  const bool connected = boundariesClose(t, nx, ib);

  // 8. Gauss-Bonnet.
  area = std::fmod(ib * units::kTwoPi + exang + arcsum, units::kFourPi) * rr2;
  return connected ? Outcome::Area : Outcome::Connectivity;
}

// The area of atom i's sphere of radius rr, with one retry from a slightly
// moved centre after a connectivity failure or a negative area.
double sphereArea(Tables& t, int i, double rr, const AtomReals& rad, const Caller& c) {
  double xc = atomxyz.x(i), yc = atomxyz.y(i), zc = atomxyz.z(i);
  bool moved = false;
  for (;;) {
    double area = 0.0;
    const Outcome o = onePass(t, i, xc, yc, zc, rr, rad, c, c.deriv != nullptr && !moved, area);
    const bool bad = o == Outcome::Connectivity || area < 0.0;
    if (!bad) return area;
    if (!moved) {
      moved = true;
      xc += kRetryShift;
      yc += kRetryShift;
      zc += kRetryShift;
      continue;
    }
    if (o == Outcome::Connectivity && area >= 0.0) {
      warnAtom(c, "Connectivity Error", i);
    } else {
      warnAtom(c, "Negative Area", i);
    }
    return area;
  }
}

// Work arrays of surface: enlarged radii and skip flags.
AtomReals g_enlarged;
Arr1<int, kMaxAtom> g_skipflag;

}  // namespace

void surfatom(int i, double& area, const AtomReals& radius) {
  area = 0.0;
  const double rr = radius(i);
  if (rr == 0.0) return;
  const Caller c{"SURFATOM", true, nullptr, 0.0};
  area = sphereArea(g_surfatom, i, rr, radius, c);
}

void surface(double& total, AtomReals& area, GradArr& derivative, const AtomReals& radius,
             const AtomReals& weight, double probe) {
  const int n = atomxyz.n;
  total = 0.0;
  for (int i = 1; i <= n; ++i) {
    area(i) = 0.0;
    derivative(1, i) = derivative(2, i) = derivative(3, i) = 0.0;
    g_enlarged(i) = radius(i) != 0.0 ? radius(i) + probe : 0.0;
    g_skipflag(i) = 1;
  }
  for (int i = 1; i <= n; ++i) {
    if (actlist.activeflag(i) == 0) continue;
    const double xi = atomxyz.x(i), yi = atomxyz.y(i), zi = atomxyz.z(i);
    for (int j = 1; j <= n; ++j) {
      if (g_skipflag(j) == 0) continue;
      const double dx = atomxyz.x(j) - xi, dy = atomxyz.y(j) - yi, dz = atomxyz.z(j) - zi;
      const double reach = g_enlarged(i) + g_enlarged(j);
      if (dx * dx + dy * dy + dz * dz <= reach * reach) g_skipflag(j) = 0;
    }
  }
  for (int i = 1; i <= n; ++i) {
    if (g_skipflag(i) != 0) continue;
    const Caller c{"SURFACE", false, &derivative, weight(i)};
    const double raw = sphereArea(g_surface, i, g_enlarged(i), g_enlarged, c);
    area(i) = raw * weight(i);
    total += area(i);
  }
  for (int i = 1; i <= n; ++i)
    if (actlist.activeflag(i) == 0) derivative(1, i) = derivative(2, i) = derivative(3, i) = 0.0;

  if (msgctl.debug != 0) {
    // (/," Weighted Atomic Surface Areas and Derivatives :",/,/,4X,"Atom",7X,
    //  "Area Term",10X,"dA/dx",7X,"dA/dy",7X,"dA/dz",6X,"Weight",/)
    logRecord(rec::Record()
                  .br()
                  .L(" Weighted Atomic Surface Areas and Derivatives :")
                  .br()
                  .br()
                  .X(4)
                  .L("Atom")
                  .X(7)
                  .L("Area Term")
                  .X(10)
                  .L("dA/dx")
                  .X(7)
                  .L("dA/dy")
                  .X(7)
                  .L("dA/dz")
                  .X(6)
                  .L("Weight")
                  .br());
    for (int i = 1; i <= n; ++i) {
      if (g_skipflag(i) != 0) continue;
      // (I8,4X,F12.4,3X,3F12.4,F12.4)
      rec::Record r;
      r.I(i, 8).X(4).F(area(i), 12, 4).X(3);
      for (int j = 1; j <= 3; ++j) r.F(derivative(j, i), 12, 4);
      r.F(weight(i), 12, 4);
      logRecord(r);
    }
    // (/," Total Weighted Surface Area :",5X,F16.4)
    logRecord(rec::Record().br().L(" Total Weighted Surface Area :").X(5).F(total, 16, 4));
  }
}

}  // namespace mdveltor
