#include <cmath>

#include "mdveltor/blocks/all.h"
#include "mdveltor/dynamics.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/numeric.h"
#include "mdveltor/units.h"
#include "platform/recordfmt.h"

namespace mdveltor {

namespace {

// Eigenvalues below this fraction of the largest count as zero: the inertia
// tensor of atoms on one line (or of a single point) is singular.
constexpr double kSingular = 1.0e-10;

// Cyclic Jacobi rotations of a symmetric 3 x 3 matrix: on return a is
// diagonal (its eigenvalues) and column k of vec the k-th eigenvector.
void jacobi3(double a[3][3], double vec[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) vec[i][j] = i == j ? 1.0 : 0.0;
  for (int sweep = 0; sweep < 50; ++sweep) {
    double off = std::fabs(a[0][1]) + std::fabs(a[0][2]) + std::fabs(a[1][2]);
    if (off == 0.0) return;
    for (int p = 0; p < 2; ++p) {
      for (int q = p + 1; q < 3; ++q) {
        if (a[p][q] == 0.0) continue;
        const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
        const double t = (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (int k = 0; k < 3; ++k) {  // columns p and q
          const double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        for (int k = 0; k < 3; ++k) {  // rows p and q
          const double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        for (int k = 0; k < 3; ++k) {
          const double vkp = vec[k][p], vkq = vec[k][q];
          vec[k][p] = c * vkp - s * vkq;
          vec[k][q] = s * vkp + c * vkq;
        }
      }
    }
  }
}

// Angular velocity w with tensor . w = l. A regular tensor is inverted
// outright; a singular one (atoms on a line, or all at one point) has no
// inverse, and w is taken in the subspace of its nonzero principal moments,
// the only axes about which such a set of atoms can rotate.
void angularVelocity(const double tensor[3][3], const double l[3], double w[3]) {
  double diag[3][3], vec[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) diag[i][j] = tensor[i][j];
  jacobi3(diag, vec);
  double largest = 0.0, smallest = HUGE_VAL;
  for (int k = 0; k < 3; ++k) {
    largest = std::fmax(largest, diag[k][k]);
    smallest = std::fmin(smallest, diag[k][k]);
  }
  if (largest > 0.0 && smallest > kSingular * largest) {
    double a[9];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) a[i + 3 * j] = tensor[i][j];
    invert(3, 3, a);
    for (int i = 0; i < 3; ++i) w[i] = a[i] * l[0] + a[i + 3] * l[1] + a[i + 6] * l[2];
    return;
  }
  logMessage(" MDREST  --  Singular Inertia Tensor; Rotation about its Zero Axes Ignored");
  for (int i = 0; i < 3; ++i) w[i] = 0.0;
  for (int k = 0; k < 3; ++k) {
    if (!(diag[k][k] > kSingular * largest)) continue;
    const double proj = (vec[0][k] * l[0] + vec[1][k] * l[1] + vec[2][k] * l[2]) / diag[k][k];
    for (int i = 0; i < 3; ++i) w[i] += proj * vec[i][k];
  }
}

}  // namespace

void mdrest() {
  const int n = atomxyz.n;
  double totmass = 0.0, p[3] = {0.0, 0.0, 0.0};
  for (int i = 1; i <= n; ++i) {
    const double m = atmass.mass(i);
    totmass += m;
    for (int j = 0; j < 3; ++j) p[j] += m * velacc.v(j + 1, i);
  }
  // Without mass there is no motion to remove (and no centre to divide by).
  if (!(totmass > 0.0)) return;
  double u[3];
  for (int j = 0; j < 3; ++j) u[j] = p[j] / totmass;
  const double etrans =
      0.5 * totmass * (u[0] * u[0] + u[1] * u[1] + u[2] * u[2]) * units::kKcalPerMolPerAmuA2PerPs2;

  const bool rotation = pbcbox.usebounds == 0;
  double centre[3] = {0.0, 0.0, 0.0}, w[3] = {0.0, 0.0, 0.0}, erot = 0.0;
  auto pos = [](int i, int j) { return j == 0 ? atomxyz.x(i) : j == 1 ? atomxyz.y(i) : atomxyz.z(i); };
  if (rotation) {
    double l[3] = {0.0, 0.0, 0.0};
    for (int i = 1; i <= n; ++i) {
      const double m = atmass.mass(i);
      const double x = atomxyz.x(i), y = atomxyz.y(i), z = atomxyz.z(i);
      const double vx = velacc.v(1, i), vy = velacc.v(2, i), vz = velacc.v(3, i);
      centre[0] += m * x;
      centre[1] += m * y;
      centre[2] += m * z;
      l[0] += m * (y * vz - z * vy);
      l[1] += m * (z * vx - x * vz);
      l[2] += m * (x * vy - y * vx);
    }
    for (int j = 0; j < 3; ++j) centre[j] /= totmass;
    l[0] -= totmass * (centre[1] * u[2] - centre[2] * u[1]);
    l[1] -= totmass * (centre[2] * u[0] - centre[0] * u[2]);
    l[2] -= totmass * (centre[0] * u[1] - centre[1] * u[0]);

    double xx = 0, xy = 0, xz = 0, yy = 0, yz = 0, zz = 0;
    for (int i = 1; i <= n; ++i) {
      const double m = atmass.mass(i);
      const double dx = atomxyz.x(i) - centre[0], dy = atomxyz.y(i) - centre[1],
                   dz = atomxyz.z(i) - centre[2];
      xx += m * dx * dx;
      xy += m * dx * dy;
      xz += m * dx * dz;
      yy += m * dy * dy;
      yz += m * dy * dz;
      zz += m * dz * dz;
    }
    const double tensor[3][3] = {{yy + zz, -xy, -xz}, {-xy, xx + zz, -yz}, {-xz, -yz, xx + yy}};
    angularVelocity(tensor, l, w);
    erot = 0.5 * (w[0] * l[0] + w[1] * l[1] + w[2] * l[2]) * units::kKcalPerMolPerAmuA2PerPs2;
  }

  runsums.reassign += etrans;
  for (int i = 1; i <= n; ++i)
    for (int j = 0; j < 3; ++j) velacc.v(j + 1, i) -= u[j];
  if (msgctl.verbose != 0) {
    logRecord(rec::Record()
                  .br()
                  .L(" Linear Velocity of CM : ")
                  .D(u[0], 12, 2)
                  .D(u[1], 12, 2)
                  .D(u[2], 12, 2)
                  .br()
                  .L(" Translational Kinetic Energy :")
                  .F(etrans, 20, 4)
                  .L(" Kcal/mole"));
  }
  if (rotation) {
    runsums.reassign += erot;
    for (int i = 1; i <= n; ++i) {
      const double d[3] = {pos(i, 0) - centre[0], pos(i, 1) - centre[1], pos(i, 2) - centre[2]};
      velacc.v(1, i) -= w[1] * d[2] - w[2] * d[1];
      velacc.v(2, i) -= w[2] * d[0] - w[0] * d[2];
      velacc.v(3, i) -= w[0] * d[1] - w[1] * d[0];
    }
    if (msgctl.verbose != 0) {
      logRecord(rec::Record()
                    .br()
                    .L(" Angular Velocity of CM :")
                    .D(w[0], 12, 2)
                    .D(w[1], 12, 2)
                    .D(w[2], 12, 2)
                    .br()
                    .L(" Rotational Kinetic Energy :")
                    .X(3)
                    .F(erot, 20, 4)
                    .L(" Kcal/mole"));
    }
  }
}

}  // namespace mdveltor
