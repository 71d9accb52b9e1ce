/*
 * Ties each target's name to its function in one constant table, handed out whole or searched by
 * name.
 */
#include "fuzz/targets.h"

#include <cstring>
#include <iterator>

namespace qrvfuzz {

namespace {
const Target kTargets[] = {
    {"workunit", workunit},
    {"results", results},
    {"checkpoint", checkpoint},
    {"keyfile", keyfile},
    {"run", run},
    {"restart", restart},
    {"coordinates", coordinates},
    {"parameters", parameters},
    {"pdb", pdb},
    {"mol2", mol2},
    {"listfile", listfile},
    {"atomlist", atomlist},
    {"tables", tables},
    {"grid", grid},
    {"pbqparam", pbqparam},
    {"pbqrun", pbqrun},
    {"dockradii", dockradii},
};
}  // namespace

// The count must not be null; the table is static, so callers never free it.
const Target* targets(std::size_t* count) {
  *count = std::size(kTargets);
  return kTargets;
}

const Target* findTarget(const char* name) {
  // The match is exact and case-sensitive: "pdb" is found, "PDB" gives null.
  for (const Target& t : kTargets)
    if (std::strcmp(t.name, name) == 0) return &t;
  return nullptr;
}

}  // namespace qrvfuzz
