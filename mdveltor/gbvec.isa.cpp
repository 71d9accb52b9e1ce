// The generalized-Born pair kernels of gbvec_kernels.h, compiled once per
// instruction set (QRV_ISA_SUFFIX names the build, QRV_ISA_LANES its vector
// width; see simdisa.h): the baseline with 2 lanes of 64 bits, AVX2 with 4,
// AVX-512 with 8.
#include "mdveltor/isabuild.h"

#define GBVEC_W QRV_ISA_LANES
#include "mdveltor/gbvec_kernels.h"
