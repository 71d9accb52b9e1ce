// The vector candidate test of the site list build (sitelist.isa.cpp,
// compiled once per instruction set, see simdisa.h).
#pragma once

namespace mdveltor::sitelistk {

// Sites e in [begin, end) of the cell-ordered arrays (positions x, y, z,
// site numbers site) that come after site s and lie within sqrt(rl2) of
// (xs, ys, zs) in the orthogonal box (len, half: box lengths and half
// lengths; separations wrapped as boxImage() wraps them) are appended to
// out in array order; returns how many. x, y, z and site are read up to 8
// entries beyond end (values there are never kept), and out must have room
// for end - begin + 8 entries.
using Candidates = int (*)(const double* x, const double* y, const double* z, const int* site, int begin,
                           int end, double xs, double ys, double zs, int s, const double* len,
                           const double* half, double rl2, int* out);

int candidatesBaseline(const double*, const double*, const double*, const int*, int, int, double, double,
                       double, int, const double*, const double*, double, int*);
int candidatesAvx2(const double*, const double*, const double*, const int*, int, int, double, double, double,
                   int, const double*, const double*, double, int*);
int candidatesAvx512(const double*, const double*, const double*, const int*, int, int, double, double,
                     double, int, const double*, const double*, double, int*);

// The function of the instruction set in use.
Candidates candidates();

}  // namespace mdveltor::sitelistk
