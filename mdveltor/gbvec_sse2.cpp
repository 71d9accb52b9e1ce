// The generalized-Born pair kernels built for SSE2 (2 lanes of 64 bits).
#define GBVEC_W 2
#define GBVEC_NAME kKernels_sse2
#include "mdveltor/gbvec_kernels.h"
