// Cyclic Jacobi rotations for the eigenvalues and eigenvectors of small real
// symmetric matrices, in single precision.
#include <cmath>
#include <vector>

#include "pbq/foundation/errors.h"
#include "pbq/surface/gaussian_shape.h"

namespace pbq {
namespace {

// Turns the element pair (i, j) and (k, l) through one plane rotation. Both values are read before
// either is written. As tau = s / (1 + c), the first line equals c * g - s * h, written as a small
// correction to g to limit rounding.
inline void rotate(float* m, int n, int i, int j, int k, int l, float s, float tau) {
  const float g = m[i * n + j];
  const float h = m[k * n + l];
  m[i * n + j] = g - s * (h + g * tau);
  m[k * n + l] = h + s * (g - h * tau);
}

}  // namespace

void vf_jacobi(float* a, int n, float* d, float* v, int* rotations) {
  std::vector<float> b(static_cast<std::size_t>(n)), z(static_cast<std::size_t>(n), 0.0f);
  for (int p = 0; p < n; ++p) {
    for (int q = 0; q < n; ++q) v[p * n + q] = p == q ? 1.0f : 0.0f;
    b[p] = d[p] = a[p * n + p];
  }
  *rotations = 0;
  for (int sweep = 1; sweep <= 50; ++sweep) {
    float sm = 0.0f;
    for (int p = 0; p < n - 1; ++p)
      for (int q = p + 1; q < n; ++q) sm += std::fabs(a[p * n + q]);
    // Exact zero is a reachable goal because rotated and negligible elements are set to 0.0f
    // outright.
    if (sm == 0.0f) return;
    // The first three sweeps rotate just the larger elements: with n = 3 and sm = 9, those above
    // 0.2. Later sweeps take any nonzero one.
    const float threshold = sweep < 4 ? 0.2f * sm / static_cast<float>(n * n) : 0.0f;
    for (int p = 0; p < n - 1; ++p) {
      for (int q = p + 1; q < n; ++q) {
        float& apq = a[p * n + q];
        const float g = 100.0f * std::fabs(apq);
        // Off-diagonal elements too small to change either eigenvalue in
        // single precision are dropped once the first sweeps are done.
        const float dp = std::fabs(d[p]), dq = std::fabs(d[q]);
        if (sweep > 4 && dp + g == dp && dq + g == dq) {
          apq = 0.0f;
          continue;
        }
        if (!(std::fabs(apq) > threshold)) continue;
        float h = d[q] - d[p];
        float t;
        if (std::fabs(h) + g == std::fabs(h)) {
          t = apq / h;
        } else {
          // The smaller root for t keeps the angle within 45 degrees; equal diagonals give theta =
          // 0 and t = 1. The threshold test has already excluded apq = 0.
          const float theta = 0.5f * h / apq;
          t = 1.0f / (std::fabs(theta) + std::sqrt(1.0f + theta * theta));
          if (theta < 0.0f) t = -t;
        }
        const float c = 1.0f / std::sqrt(1.0f + t * t);
        const float s = t * c;
        const float tau = s / (1.0f + c);
        h = t * apq;
        z[p] -= h;
        z[q] += h;
        d[p] -= h;
        d[q] += h;
        apq = 0.0f;
        // The three ranges keep row below column, so the lower triangle stays intact for
        // jacobi_symmetric to copy back.
        for (int j = 0; j < p; ++j) rotate(a, n, j, p, j, q, s, tau);
        for (int j = p + 1; j < q; ++j) rotate(a, n, p, j, j, q, s, tau);
        for (int j = q + 1; j < n; ++j) rotate(a, n, p, j, q, j, s, tau);
        for (int j = 0; j < n; ++j) rotate(v, n, j, p, j, q, s, tau);
        ++*rotations;
      }
    }
    // Rebuilding d from the sweep's starting diagonal plus its summed changes limits the rounding
    // error of many small updates.
    for (int p = 0; p < n; ++p) {
      b[p] += z[p];
      d[p] = b[p];
      z[p] = 0.0f;
    }
  }
  toolkit_print("Error : too many iterations in routine vf_jacobi\n");
}

void jacobi_symmetric(float* a, int n, float* d, float* v) {
  int rotations = 0;
  vf_jacobi(a, n, d, v, &rotations);
  for (int i = 1; i < n; ++i)
    for (int j = 0; j < i; ++j) a[j * n + i] = a[i * n + j];
}

}  // namespace pbq
