// A kernel object as the wider sets must be: one suffixed function and code
// and constants of internal linkage.
namespace {

constexpr double kHalf = 0.5;
inline double half(double x) { return kHalf * x; }

}  // namespace

double kernelAvx512(const double* p, int n) {
  double s = 0;
  for (int i = 0; i < n; ++i) s += half(p[i]);
  return s;
}
