/*
 * Turns one uniform generator into Gaussian values, random directions and thermal atom velocities.
 * Every draw goes through the shared rngstate, which the first draw seeds from the clock or a
 * RANDOMSEED line unless a resumed run keeps its state. Each uniform draw advances that state, so
 * adding, dropping or reordering draws changes the later values of a seeded run.
 */
#include <cmath>
#include <cstdint>

#include "mdveltor/blocks/all.h"
#include "mdveltor/dynamics.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/keyfile.h"
#include "mdveltor/numeric.h"
#include "platform/recordfmt.h"

namespace mdveltor {

namespace {

constexpr int kModulus1 = kRanModulus1;
constexpr int kModulus2 = kRanModulus2;
constexpr int kMult1 = 40014;
constexpr int kMult2 = 40692;
constexpr int kTableDiv = 1 + (kModulus1 - 1) / kShuffleSize;  // 67108862
constexpr double kScale = 4.656613057391769e-10;               // 1 / kModulus1
constexpr int kWarmUp = kShuffleSize + 8;

// One step of a multiplicative congruential generator: a * s mod m. For
// states below the modulus this is what the Schrage decomposition gives;
// the 64-bit product also keeps a RANDOMSEED above the modulus from
// overflowing.
inline int congruential(int s, int a, int m) {
  return static_cast<int>(static_cast<std::int64_t>(a) * s % m);
}

int clockSeed() {
  int year, month, day, hour, minute, second;
  calendar(year, month, day, hour, minute, second);
  // Months count as 31 days and years as 12 such months, so different seconds within a decade give
  // different seeds, and the sum still fits an int.
  return 141803398 + 32140800 * (year % 10) + 2678400 * (month - 1) + 86400 * (day - 1) + 3600 * hour +
         60 * minute + second;
}

void startGenerator() {
  int seed = clockSeed();
  forEachKeyLine([&](const KeyLine& k) {
    if (!k.is("RANDOMSEED")) return;
    int value = 0;
    // The last readable line wins. Zero is raised to 1 because a zero state would stay zero under
    // multiplication.
    if (rec::freeRead(k.rest(), value).count >= 1) seed = value < 1 ? 1 : value;
  });
  if (msgctl.verbose != 0) {
    logEmpty();
    logRecord(rec::Record().L(" RANDOM  --  Initialized with SEED of").I(seed, 12));
  }
  rngstate.firstseed = seed;
  rngstate.seed1 = seed;
  rngstate.seed2 = seed;
  // The first eight states are discarded, then the table fills from its last slot down to 1.
  for (int i = kWarmUp; i >= 1; --i) {
    rngstate.seed1 = congruential(rngstate.seed1, kMult1, kModulus1);
    if (i <= kShuffleSize) rngstate.shuffle(i) = rngstate.seed1;
  }
  rngstate.lastdraw = rngstate.shuffle(1);
}

}  // namespace

double random() {
  Rngstate& g = rngstate;
  if (g.started == 0) {
    g.started = 1;
    const bool restored = g.resumed != 0 && mdctl.extend != 0 && g.extendmissing == 0;
    if (!restored) startGenerator();
  }
  g.seed1 = congruential(g.seed1, kMult1, kModulus1);
  g.seed2 = congruential(g.seed2, kMult2, kModulus2);
  // The previous output, at most kModulus1 - 1, picks the slot, which keeps j within 1 to
  // kShuffleSize.
  const int j = 1 + g.lastdraw / kTableDiv;
  g.lastdraw = g.shuffle(j) - g.seed2;
  g.shuffle(j) = g.seed1;
  if (g.lastdraw < 1) g.lastdraw += kModulus1 - 1;
  return g.lastdraw * kScale;
}

double rangauss() {
  Rngstate& g = rngstate;
  if (g.gausspending != 0) {
    g.gausspending = 0;
    return g.gaussstored;
  }
  double p, q, r;
  do {
    p = 2.0 * random() - 1.0;
    q = 2.0 * random() - 1.0;
    r = p * p + q * q;
  } while (r >= 1.0);
  const double factor = std::sqrt(-2.0 * std::log(r) / r);
  // An accepted point yields two normal values; this one waits for the next call, which then draws
  // nothing.
  g.gaussstored = p * factor;
  g.gausspending = 1;
  return q * factor;
}

void ranunit(double vector[3]) {
  double p, q, s;
  do {
    p = 2.0 * random() - 1.0;
    q = 2.0 * random() - 1.0;
    s = p * p + q * q;
  } while (s >= 1.0);
  // The result has length 1: p = 0.6, q = 0 gives s = 0.36, root = 0.8 and the vector (0.96, 0,
  // 0.28).
  const double root = std::sqrt(1.0 - s);
  vector[0] = 2.0 * p * root;
  vector[1] = 2.0 * q * root;
  vector[2] = 1.0 - 2.0 * s;
}

double maxwell(double mass, double temperature) {
  // 1.6628687 is twice the gas constant in amu angstrom^2 / ps^2 / K.
  const double beta = std::sqrt(mass / (1.6628687 * temperature));
  double sum = 0.0;
  for (int k = 0; k < 3; ++k) {
    // One velocity component's size, with variance kT/m; its lost sign does not matter once
    // squared.
    const double x = erfinv(random()) / beta;
    sum += x * x;
  }
  return std::sqrt(sum);
}

void maxwellVelocities(double temperature) {
  for (int i = 1; i <= atomxyz.n; ++i) {
    // Skipped atoms use no draws, and the test keeps maxwell from dividing by zero.
    if (actlist.activeflag(i) != 0 && temperature > 0.0) {
      const double speed = maxwell(atmass.mass(i), temperature);
      double u[3];
      ranunit(u);
      for (int j = 1; j <= 3; ++j) velacc.v(j, i) = speed * u[j - 1];
    } else {
      for (int j = 1; j <= 3; ++j) velacc.v(j, i) = 0.0;
    }
  }
}

}  // namespace mdveltor
