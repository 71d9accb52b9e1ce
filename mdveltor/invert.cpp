/*
 * Replaces an n by n matrix with its inverse in place by Gauss-Jordan elimination with full
 * pivoting; rows are swapped as pivots are chosen, and the matching column swaps at the end
 * restore the order.
 */
#include <cmath>
#include <utility>

#include "mdveltor/enginelog.h"
#include "mdveltor/fatal.h"
#include "mdveltor/numeric.h"
#include "mdveltor/sizes.h"

namespace mdveltor {

void invert(int n, int np, double* a) {
  if (n > kMaxInv) {
    logMessage(" INVERT  --  Matrix Too Large; Increase MAXINV");
    fatal();
  }
  // Elements are stored column by column with 1-based indices, and np is the stored column length,
  // not n: with np = 5, element (2, 3) is a[1 + 5 * 2] = a[11].
  auto at = [&](int i, int j) -> double& { return a[(i - 1) + np * (j - 1)]; };
  int ipivot[kMaxInv + 1] = {};
  int indxr[kMaxInv + 1], indxc[kMaxInv + 1];
  for (int i = 1; i <= n; ++i) {
    double big = 0.0;
    int irow = 0, icol = 0;
    for (int j = 1; j <= n; ++j) {
      if (ipivot[j] == 1) continue;
      for (int k = 1; k <= n; ++k) {
        if (ipivot[k] == 0) {
          if (std::fabs(at(j, k)) >= big) {  // on equal values the later one wins
            big = std::fabs(at(j, k));
            irow = j;
            icol = k;
          }
        } else if (ipivot[k] > 1) {
          logMessage(" INVERT  --  Cannot Invert a Singular Matrix");
          fatal();
        }
      }
    }
    // No pivot found at all (every candidate NaN): as singular.
    if (icol == 0) {
      logMessage(" INVERT  --  Cannot Invert a Singular Matrix");
      fatal();
    }
    ipivot[icol] += 1;
    if (irow != icol)
      for (int l = 1; l <= n; ++l) std::swap(at(irow, l), at(icol, l));
    indxr[i] = irow;
    indxc[i] = icol;
    // The search accepts zero as a candidate, so a remainder of zeros arrives here with a zero
    // pivot.
    if (at(icol, icol) == 0.0) {
      logMessage(" INVERT  --  Cannot Invert a Singular Matrix");
      fatal();
    }
    double pivinv = 1.0 / at(icol, icol);
    // The freed pivot slot holds the inverse: a pivot of 4 becomes 1, then 0.25 after scaling.
    at(icol, icol) = 1.0;
    for (int l = 1; l <= n; ++l) at(icol, l) *= pivinv;
    for (int ll = 1; ll <= n; ++ll) {
      if (ll == icol) continue;
      double d = at(ll, icol);
      at(ll, icol) = 0.0;
      for (int l = 1; l <= n; ++l) at(ll, l) -= at(icol, l) * d;
    }
  }
  // Swaps are undone last first, because each one acted on the result of those before it.
  for (int i = n; i >= 1; --i)
    if (indxr[i] != indxc[i])
      for (int k = 1; k <= n; ++k) std::swap(at(k, indxr[i]), at(k, indxc[i]));
}

}  // namespace mdveltor
