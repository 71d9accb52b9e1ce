// Correlation analysis of five run quantities: sampled every 5 steps, kept
// over restarts through the restart file.
#pragma once

#include "mdveltor/blocks/registry.h"
#include "mdveltor/fixed.h"

namespace mdveltor {

inline constexpr int kCorrPoints = 10000;  // samples kept per series
inline constexpr int kCorrLags = 5000;     // lags of the product and pair sums
inline constexpr int kCorrSeries = 5;

struct Corrbuf {
  Arr2<double, kCorrPoints, kCorrSeries> series;     // series(p, s): samples, oldest first
  Arr2<double, kCorrPoints, kCorrSeries> bedseries;  // one sample every bedskip steps
  Arr2<double, kCorrLags, kCorrSeries> prod;         // prod(k, s): product sums P(k)
  Arr2<double, kCorrLags, kCorrSeries> pairsum;      // pairsum(k, s): pair sums S(k)
  Arr1<double, kCorrSeries> corrtime;                // ps
  Arr1<double, kCorrSeries> ave;
  Arr1<double, kCorrSeries> sum;
  Arr1<double, kCorrSeries> sum2;
  Arr1<double, kCorrSeries> var;
  int points;    // samples in the series, at most kCorrPoints
  int samples;   // samples taken
  int bedskip;   // BEDFILE-CORR-SKIP, default 100
  int bedlen;    // entries of bedseries
  Arr1<FText<6>, kCorrSeries> names;
};
MDV_BLOCK(Corrbuf, corrbuf);

}  // namespace mdveltor
