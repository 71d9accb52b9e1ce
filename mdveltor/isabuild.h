// The names of one instruction-set build of a kernel file (*.isa.cpp). The
// build defines QRV_ISA_SUFFIX (Baseline, Avx2, Avx512) and QRV_ISA_LANES
// (doubles per vector); a file compiled without them is the baseline build.
// QRV_CAT(name, QRV_ISA_SUFFIX) names a kernel of this build. Macros only:
// nothing here may end up as code or data shared between the builds.
#pragma once

#ifndef QRV_ISA_SUFFIX
#define QRV_ISA_SUFFIX Baseline
#endif
#ifndef QRV_ISA_LANES
#define QRV_ISA_LANES 2
#endif

#define QRV_CAT2(a, b) a##b
#define QRV_CAT(a, b) QRV_CAT2(a, b)
