#include "mdveltor/blocks/registry.h"

#include <vector>

namespace mdveltor {

namespace {
std::vector<BlockReset>& resets() {
  static std::vector<BlockReset> list;
  return list;
}
}  // namespace

bool registerBlock(BlockReset reset) {
  resets().push_back(reset);
  return true;
}

void resetEngineState() {
  for (BlockReset r : resets()) r();
}

}  // namespace mdveltor
