// The one-period wrap of a vector of periodic separations by bit masks, as
// text to be included inside the unnamed namespace of a kernel built per
// instruction set (like wrapperiod.h), after its vd and vmask types: each
// object keeps a copy of its own compiled for its set. Deliberately no
// include guard and no includes of its own.
//
// The period to subtract or add is the comparison's mask and-ed with the
// period (a period or +0.0, as a selection would give, for fewer
// instructions where the baseline set has no blend); x - 0.0 and x + 0.0
// are x, so unwrapped lanes keep their bits.

// u moved by one period where it lies beyond +-half (mhalf = -half).
inline vd wrapOnce(vd u, vd len, vd half, vd mhalf) {
  u -= reinterpret_cast<vd>((u > half) & reinterpret_cast<vmask>(len));
  u += reinterpret_cast<vd>((u < mhalf) & reinterpret_cast<vmask>(len));
  return u;
}

// Lanes still beyond +-half after one period: |u| > half, |u| by clearing
// the sign bit.
inline vmask beyondHalf(vd u, vd half) {
  const vmask noSign = vmask{} + 0x7fffffffffffffffL;
  return reinterpret_cast<vd>(reinterpret_cast<vmask>(u) & noSign) > half;
}
