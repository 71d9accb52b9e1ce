#include <vector>

#include "mdveltor/blocks/registry.h"
#include "platform/recordfile.h"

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

// Also closes every file unit a test may have left open.
void resetEngineState() {
  for (BlockReset r : resets()) r();
  rec::closeAll();
}

}  // namespace mdveltor
