// A kernel object that must not pass: it includes a shared header (an inline
// function and a global with a dynamic initialiser), defines data and a
// function without the set's suffix.
#include "shared.h"

double scratch[16];
double helperWithoutSuffix(double x) { return x + 1.0; }

double kernelAvx512(const double* p, int n) {
  double s = 0;
  for (int i = 0; i < n; ++i) s += sharedHalf(p[i]) + helperWithoutSuffix(p[i]) + scratch[i & 15];
  return s;
}
