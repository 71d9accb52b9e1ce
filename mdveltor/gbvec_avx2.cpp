// The generalized-Born pair kernels built for AVX2 (4 lanes of 64 bits).
#define GBVEC_W 4
#define GBVEC_NAME kKernels_avx2
#include "mdveltor/gbvec_kernels.h"
