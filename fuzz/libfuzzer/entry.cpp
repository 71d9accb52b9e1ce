// The libFuzzer entry of one target, chosen when this file is compiled
// (QRV_FUZZ_TARGET names it; fuzz/CMakeLists.txt builds one program per
// target).
#include <cstdio>
#include <cstdlib>

#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qrvfuzz::Target* target = [] {
    const qrvfuzz::Target* t = qrvfuzz::findTarget(QRV_FUZZ_TARGET);
    if (t == nullptr) {
      std::fprintf(stderr, "no fuzz target %s\n", QRV_FUZZ_TARGET);
      std::abort();
    }
    return t;
  }();
  return target->run(data, size);
}
