// Shared helpers of the surface tests: a fresh toolkit per test with captured
// output, and small molecules built from coordinates, radii and elements.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/object.h"
#include "pbq/molecule/molecule.h"
#include "tests/pbq/foundation/toolkit_fixture.h"

class SurfaceTest : public ToolkitTest {
 protected:
  // A molecule of xyz.size() / 3 atoms; elements default to carbon.
  static pbq::object_handle make_molecule(const std::vector<float>& xyz, const std::vector<float>& radii,
                                          std::string elements = {}) {
    const int n = static_cast<int>(xyz.size() / 3);
    const pbq::object_handle m = pbq::km_create_molecule();
    pbq::km_set_molecule_atom_count(n, m);
    pbq::km_set_molecule_coordinates(xyz.data(), m);
    if (!radii.empty()) pbq::km_set_molecule_radii(radii.data(), m);
    if (elements.empty()) elements.assign(n, 'C');
    pbq::km_set_molecule_elements(elements.data(), m);
    return m;
  }
};
