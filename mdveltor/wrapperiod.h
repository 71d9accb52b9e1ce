// The one-axis wrap of a periodic separation, as text to be included inside
// a namespace: periodic.h includes it in namespace mdveltor (the engine's
// wrapPeriod), the vector kernels built per instruction set include it in an
// unnamed namespace, so that each of their objects has a copy of its own
// compiled for its set and no definition is shared between objects built for
// different sets. Needs <cmath> included before; deliberately no include
// guard and no includes of its own.

// Brings u into [-half, half] of the period len: values beyond the half
// length move by whole periods, a value of exactly +-half stays.
inline double wrapPeriod(double u, double len, double half) {
  if (u > half) {
    u -= len;
    if (u > half) u -= len * std::ceil((u - half) / len);
  } else if (u < -half) {
    u += len;
    if (u < -half) u += len * std::ceil((-half - u) / len);
  }
  return u;
}
