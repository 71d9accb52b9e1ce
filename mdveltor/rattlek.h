// The RATTLE sweeps of rigid triangles (rattlek.isa.cpp, compiled once per
// instruction set, see simdisa.h). A triangle is three constraints over
// three corners, taken in list order as corners 0-1, 1-2 and 0-2; a block
// holds kLanes triangles side by side, lane l of every array being triangle
// l. Every lane does the arithmetic of the plain sweeps on its own triangle,
// so the results are the same on every set.
#pragma once

namespace mdveltor::rattlek {

constexpr int kLanes = 8;  // triangles per block

struct alignas(64) Block {
  double x[3][3][kLanes];      // corner, axis: positions
  double v[3][3][kLanes];      // velocities
  double o[3][3][kLanes];      // constraint, axis: old pair vectors (positions pass)
  double m[3][kLanes];         // corner: inverse masses
  double d0[3][kLanes];        // constraint: lengths
  long long act[3][kLanes];    // corner: all bits set when active
  long long moved[3][kLanes];  // corner: moved in the last sweep (set it to act to start)
};

// One sweep's record of a block in the velocity pass: per axis, constraint
// and lane, the virial term (r_axis^2 t) w of the correction, with the pair
// vector r and the virial factor w, or +0 where none was applied (which
// changes no sum it is taken from); and whether any lane corrected.
struct Sweep {
  double term[3][3][kLanes];
  bool some;
};

// The position sweeps: sweeps while a lane corrected in the last one and
// fewer than maxiter were taken. Returns the sweeps taken; state is 0 when
// every lane settled, 1 when maxiter did not settle them, 2 when a
// correction had no direction to take (that lane is left as it was).
using Positions = int (*)(Block& k, double dt, double tol2, double maxiter, int& state);
// The velocity sweeps, at most limit of them from the block's moved flags
// (so a later call goes on where one ended); sweep j's record, its terms
// with the virial factor w, goes to *rows[j]. Returns the sweeps taken;
// settled is set when no lane corrected in the last one.
using Velocities = int (*)(Block& k, double eps, double w, int limit, Sweep* const* rows, bool& settled);

int positionsBaseline(Block&, double, double, double, int&);
int positionsAvx2(Block&, double, double, double, int&);
int positionsAvx512(Block&, double, double, double, int&);
int velocitiesBaseline(Block&, double, double, int, Sweep* const*, bool&);
int velocitiesAvx2(Block&, double, double, int, Sweep* const*, bool&);
int velocitiesAvx512(Block&, double, double, int, Sweep* const*, bool&);

// The functions of the instruction set in use.
Positions positions();
Velocities velocities();

}  // namespace mdveltor::rattlek
