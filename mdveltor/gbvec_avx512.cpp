// The generalized-Born pair kernels built for AVX512 (8 lanes of 64 bits).
#define GBVEC_W 8
#define GBVEC_NAME kKernels_avx512
#include "mdveltor/gbvec_kernels.h"
