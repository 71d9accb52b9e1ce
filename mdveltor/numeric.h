// Numeric utilities shared by several engine parts. Lists are 1-based in the
// engine's sense: element i of a list of n sits at list[i - 1].
#pragma once

#include <cmath>
#include <string>

namespace mdveltor {

// In-place inverse of an n x n matrix held column by column with leading
// dimension np: element (i, j) at a[(i - 1) + np (j - 1)]. Gauss-Jordan with
// full pivoting; a singular matrix or n above 100 ends the run.
void invert(int n, int np, double* a);

// Heapsorts (equal values end in the order the heapsort leaves them).
void sort(int n, int* list);
// Reals ascending; key(i) = position before sorting of the i-th value.
void sortrkey(int n, double* list, int* key);
// Integers ascending with keys as above.
void sortikey(int n, int* list, int* key);
// Ascending absolute value.
void sortabs(int n, int* list);
// Ascending by value modulo m, equal remainders by value.
void sortmod(int n, int* list, int m);
// Texts in character-code order, the shorter padded with blanks.
void sorttext(int n, std::string* list);
void sorttkey(int n, std::string* list, int* key);

// Distance (ic = 0), bond angle at ib (id = 0) or dihedral angle, in
// angstrom or degrees, from the coordinates of atomxyz.
double geometry(int ia, int ib, int ic, int id);

// An angle (degrees) brought into -180..180 in one step, whatever its size:
// the value repeated additions or subtractions of 360 would reach (from above
// 180 into (-180, 180], from below -180 into [-180, 180)). An angle that is
// not finite comes back NaN.
inline double wrapPhase(double x) {
  if (x >= -180.0 && x <= 180.0) return x;
  double r = std::remainder(x, 360.0);
  if (x > 180.0 && r == -180.0) r = 180.0;
  if (x < -180.0 && r == 180.0) r = -180.0;
  return r;
}

double erf(double x);
double erfc(double x);
// mode 0: result = erf(x); mode 1: result = erfc(x).
void erfeval(double x, double& result, int mode);
// x with erf(x) = y, for -1 < y < 1; any other y ends the run.
double erfinv(double y);

// Current local date and time; the year as its last two digits.
void calendar(int& year, int& month, int& day, int& hour, int& minute, int& second);

}  // namespace mdveltor
