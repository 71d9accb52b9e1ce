// erf, erfc, erfeval, erfinv
//
// erfeval is a rational Chebyshev approximation of erf and erfc in three
// ranges of |x| (after W. J. Cody); erfinv starts from a rational
// approximation and refines it by two Newton steps.
#include <cmath>

#include "mdveltor/enginelog.h"
#include "mdveltor/fatal.h"
#include "mdveltor/numeric.h"
#include "mdveltor/units.h"

namespace mdveltor {

double erf(double x) {
  double r;
  erfeval(x, r, 0);
  return r;
}

double erfc(double x) {
  double r;
  erfeval(x, r, 1);
  return r;
}

// Mode 0 returns erf(x), any other mode erfc(x). The smallest range computes erf and subtracts it
// from 1 for erfc; the others compute erfc(|x|) first, so a small tail keeps its relative
// precision.
void erfeval(double x, double& result, int mode) {
  static const double a[5] = {3.1611237438705655, 113.86415415105016, 377.48523768530197, 3209.3775891384694,
                              0.18577770618460313};
  static const double b[4] = {23.60129095234412, 244.0246379344442, 1282.6165260773723, 2844.2368334391704};
  static const double c[9] = {0.5641884969886701, 8.883149794388375,  66.11919063714163,
                              298.6351381974001,  881.952221241769,   1712.0476126340707,
                              2051.0783778260716, 1230.3393547979972, 2.1531153547440383e-08};
  static const double d[8] = {15.744926110709834, 117.6939508913125,  537.1811018620099,  1621.3895745666903,
                              3290.79923573346,   4362.6190901432465, 3439.3676741437216, 1230.3393548037495};
  static const double p[6] = {0.3053266349612323,  0.36034489994980445,   0.12578172611122926,
                              0.01608378514874228, 0.0006587491615298378, 0.016315387137302097};
  static const double q[5] = {2.5685201922898226, 1.8729528499234604, 0.5279051029514283, 0.06051834131244132,
                              0.0023352049762686918};
  const double y = std::fabs(x);

  if (y <= 0.46875) {
    // Below 1.11e-16 the square is dropped, being too small to change the sums; the result is then
    // x * a[3] / b[3], about 1.128379 x, which is erf's slope 2/sqrt(pi) at 0.
    double z = y > 1.11e-16 ? y * y : 0.0;
    // Horner's scheme with the numerator's leading coefficient stored last, in a[4], and an
    // implied leading 1 in the denominator. The c/d and p/q tables are laid out the same way.
    double num = a[4] * z, den = z;
    for (int i = 0; i < 3; ++i) {
      num = (num + a[i]) * z;
      den = (den + b[i]) * z;
    }
    result = x * (num + a[3]) / (den + b[3]);
    if (mode != 0) result = 1.0 - result;
    return;
  }

  double r;
  if (y <= 4.0) {
    double num = c[8] * y, den = y;
    for (int i = 0; i < 7; ++i) {
      num = (num + c[i]) * y;
      den = (den + d[i]) * y;
    }
    r = (num + c[7]) / (den + d[7]);
  } else if (y >= 26.543) {
    // erfc(26.543) is about 2.3e-308, at the bottom of the normal double range, so 0 stands for
    // the tail from here on.
    r = 0.0;
  } else {
    double z = 1.0 / (y * y);
    double num = p[5] * z, den = z;
    for (int i = 0; i < 4; ++i) {
      num = (num + p[i]) * z;
      den = (den + q[i]) * z;
    }
    r = z * (num + p[4]) / (den + q[4]);
    r = (units::kOneOverSqrtPi - r) / y;
  }
  if (r != 0.0) {
    // s is y cut to a multiple of 1/16, so s * s is exact and the exponential does not magnify a
    // rounding error of y * y. For y = 2.3, s = 2.25 and the exponents 5.0625 and 0.05 * 4.55 =
    // 0.2275 add up to 5.29.
    double s = std::trunc(y * 16.0) / 16.0;
    r = std::exp(-s * s) * std::exp(-(y - s) * (y + s)) * r;
  }
  // r is erfc(|x|).
  if (mode == 0) {
    result = 1.0 - r;
    if (x < 0.0) result = -result;
  } else {
    result = x < 0.0 ? 2.0 - r : r;
  }
}

double erfinv(double y) {
  static const double a[4] = {0.886226899, -1.645349621, 0.914624893, -0.140543331};
  static const double b[4] = {-2.1183777249999998, 1.442710462, -0.329097515, 0.012229801};
  static const double c[4] = {-1.9708404540000002, -1.6249064930000001, 3.429567803, 1.641345311};
  static const double d[2] = {3.5438892, 1.6370678};
  double x;
  if (std::fabs(y) <= 0.7) {
    double z = y * y;
    x = y * (((a[3] * z + a[2]) * z + a[1]) * z + a[0]) /
        ((((b[3] * z + b[2]) * z + b[1]) * z + b[0]) * z + 1.0);
  } else if (y > 0.7 && y < 1.0) {
    double z = std::sqrt(-std::log((1.0 - y) / 2.0));
    x = (((c[3] * z + c[2]) * z + c[1]) * z + c[0]) / ((d[1] * z + d[0]) * z + 1.0);
  } else if (y < -0.7 && y > -1.0) {
    double z = std::sqrt(-std::log((1.0 + y) / 2.0));
    x = -(((c[3] * z + c[2]) * z + c[1]) * z + c[0]) / ((d[1] * z + d[0]) * z + 1.0);
  } else {  // |y| >= 1, or not a number
    // x is still unset on this branch, so fatal() must not return.
    logMessage(" ERFINV  --  Illegal Argument to Inverse Error Function");
    fatal();
  }
  // Newton's step on erf(x) - y, whose derivative is 2/sqrt(pi) exp(-x*x). The count is fixed at
  // two, with no convergence test, so the accuracy rests on the starting value.
  for (int k = 0; k < 2; ++k) x -= (erf(x) - y) / (units::kTwoOverSqrtPi * std::exp(-x * x));
  return x;
}

}  // namespace mdveltor
