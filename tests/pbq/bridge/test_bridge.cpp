// The bridge entries: results forwarded unchanged, the toolkit's typed
// error turned into a recorded failure, bounded copies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pbq/bridge/bridge.h"
#include "pbq/foundation/errors.h"
#include "pbq/foundation/object.h"
#include "pbq/front/calc_object.h"
#include "pbq/front/result_list.h"
#include "pbq/front/run.h"
#include "pbq/molecule/molecule.h"
#include "pbq/surface/area_object.h"

namespace {

// Puts the toolkit state, the output sink and the bridge's failure record back to a known point
// around each test, because all three outlive a test. The checks that object_count() is 0 and that
// no failure is recorded depend on this clean start.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pbq::reset_toolkit_state();
    // The sink swallows whatever the toolkit prints, so these tests judge by return values, output
    // arguments and the failure record.
    pbq::set_output_sink([](std::string_view) {});
    pbq::pbq_bridge_clear_failure_f();
  }
  void TearDown() override {
    pbq::pbq_bridge_clear_failure_f();
    // An empty sink takes the place of the lambda from SetUp, so that one does not stay installed
    // after the test.
    pbq::set_output_sink({});
    pbq::reset_toolkit_state();
  }
  // Two opposite charges, through the entries (radii optional).
  static int molecule(bool radii = true) {
    // Coordinates are flat x, y, z per atom. The centres are about 2.55 apart, less than 1.7 +
    // 1.6, so the two spheres overlap.
    const float xyz[6] = {0.1f, -0.2f, 0.05f, 2.6f, 0.3f, -0.1f};
    const float q[2] = {0.8f, -0.8f};
    const float r[2] = {1.7f, 1.6f};
    // Four bytes per atom: a letter, two blanks and a NUL, hence the length 8 for two atoms.
    const char names[8] = {'C', ' ', ' ', '\0', 'O', ' ', ' ', '\0'};
    const int m = pbq::km_create_molecule_f();
    // EXPECT rather than ASSERT throughout, since a fatal gtest assertion needs a function
    // returning void and this one returns the handle.
    EXPECT_EQ(pbq::km_set_molecule_atom_count_f(2, m), 1);
    EXPECT_EQ(pbq::km_set_molecule_coordinates_f(xyz, m), 1);
    EXPECT_EQ(pbq::km_set_molecule_charges_f(q, m), 1);
    if (radii) {
      EXPECT_EQ(pbq::km_set_molecule_radii_f(r, m), 1);
    }
    EXPECT_EQ(pbq::km_set_molecule_atom_names_f(names, 8, m), 1);
    return m;
  }
};

// Runs one job through the bridge entries and again through the toolkit calls, on the same
// molecule with the same settings. Floats are compared with EXPECT_EQ, not a tolerance, because
// the bridge must hand the numbers on bit for bit.
TEST_F(BridgeTest, ForcesRunThroughTheEntriesMatchesTheToolkit) {
  const int m = molecule();
  const int calc = pbq::pbq_create_f();
  ASSERT_NE(calc, 0);
  EXPECT_EQ(pbq::pbq_set_molecule_f(m, calc), 1);
  EXPECT_EQ(pbq::pbq_set_convergence_f(0.01f, calc), 1);
  EXPECT_EQ(pbq::pbq_set_lookup_f(1, calc), 1);
  EXPECT_EQ(pbq::set_object_verbosity_f("silent", calc), 1);
  ASSERT_EQ(pbq::pbq_run_f("forces", calc), 1);
  EXPECT_EQ(pbq::pbq_get_solvation_energy_count_f(calc), 1);
  // Two atoms times three components; the index c below runs over this flat array.
  ASSERT_EQ(pbq::pbq_get_force_count_f(calc), 6);
  // The second slot holds a marker. One energy exists, so a copy with room for two must return 1
  // and leave 12345 in place.
  float e[2] = {0.0f, 12345.0f};
  EXPECT_EQ(pbq::pbq_get_solvation_energies_f(e, 2, calc), 1);
  EXPECT_LT(e[0], 0.0f);
  EXPECT_EQ(e[1], 12345.0f);

  // The same job on the toolkit directly gives the same numbers.
  const int calc2 = pbq::pbq_create();
  pbq::pbq_set_molecule(m, calc2);
  pbq::pbq_set_convergence(0.01f, calc2);
  pbq::pbq_set_lookup(1, calc2);
  pbq::set_object_verbosity("silent", calc2);
  ASSERT_EQ(pbq::pbq_run("forces", calc2), 1);
  float direct = 0.0f;
  pbq::pbq_get_solvation_energies(&direct, 1, calc2);
  EXPECT_EQ(e[0], direct);
  for (int c = 0; c < 6; ++c) {
    float a = 0.0f, b = 0.0f;
    EXPECT_EQ(pbq::pbq_get_force_f(&a, c, calc), 1);
    pbq::pbq_get_force(&b, c, calc2);
    EXPECT_EQ(a, b) << c;
  }
  // Index 6 is one past the last component (0 to 5): the answer is 0 and the output argument keeps
  // its 7.
  float none = 7.0f;
  EXPECT_EQ(pbq::pbq_get_force_f(&none, 6, calc), 0);
  EXPECT_EQ(none, 7.0f);
  // A null buffer of size 0 asks for the code alone; 0 means nothing has been recorded.
  EXPECT_EQ(pbq::pbq_bridge_failure_f(nullptr, 0), 0);
  EXPECT_EQ(pbq::pbq_free_f(calc), 1);
  pbq::pbq_free(calc2);
  // The molecule served both calculations and is still there to be freed after them, so freeing a
  // calculation does not take its molecule along.
  EXPECT_EQ(pbq::km_free_molecule_f(m), 1);
  EXPECT_EQ(pbq::object_count(), 0);
}

TEST_F(BridgeTest, EnergyCopyIsBoundedByTheCapacity) {
  const int m = molecule();
  const int calc = pbq::pbq_create_f();
  EXPECT_EQ(pbq::pbq_set_molecule_f(m, calc), 1);
  EXPECT_EQ(pbq::pbq_set_lookup_f(1, calc), 1);
  // Running the same calculation twice adds a second energy instead of replacing the first, which
  // gives more results than the buffer below may take.
  ASSERT_EQ(pbq::pbq_run_f("forces", calc), 1);
  ASSERT_EQ(pbq::pbq_run_f("forces", calc), 1);
  EXPECT_EQ(pbq::pbq_get_solvation_energy_count_f(calc), 2);
  float e[2] = {0.0f, 99.0f};
  // Two energies are held but the capacity is 1, so one is copied and the marker 99 survives.
  EXPECT_EQ(pbq::pbq_get_solvation_energies_f(e, 1, calc), 1);
  EXPECT_EQ(e[1], 99.0f);
  EXPECT_EQ(pbq::pbq_free_f(calc), 1);
  EXPECT_EQ(pbq::km_free_molecule_f(m), 1);
}

TEST_F(BridgeTest, AreaEntries) {
  const int m = molecule();
  const int a = pbq::new_area_object_f();
  ASSERT_NE(a, 0);
  EXPECT_EQ(pbq::set_area_molecule_f(m, a), 1);
  EXPECT_EQ(pbq::set_area_sphere_level_f(1, a), 1);
  // Asked for before the area run, so that the per-atom forces read further down are there.
  EXPECT_EQ(pbq::set_area_force_flag_f(1, a), 1);
  // Success is 0 here, unlike the setters around it, which answer 1.
  EXPECT_EQ(pbq::km_area_f(a), 0);
  float total = 0.0f;
  EXPECT_EQ(pbq::get_area_total_f(&total, a), 1);
  EXPECT_GT(total, 0.0f);
  for (int c = 0; c < 6; ++c) {
    float f = 0.0f;
    EXPECT_EQ(pbq::get_area_atom_force_f(&f, c, a), 1) << c;
  }
  float f = 0.0f;
  EXPECT_EQ(pbq::get_area_atom_force_f(&f, 6, a), 0);
  EXPECT_EQ(pbq::delete_area_object_f(a), 1);
  EXPECT_EQ(pbq::km_free_molecule_f(m), 1);
}

// Tells the two kinds of refusal apart: -1 for a handle that names nothing, 0 for a run that
// cannot start. Neither may touch the failure record, which is kept for toolkit exits.
TEST_F(BridgeTest, RefusalsComeBackAsTheToolkitAnswers) {
  // A handle that names nothing: the toolkit's -1, no failure recorded.
  EXPECT_EQ(pbq::pbq_set_inner_dielectric_f(2.0f, 12345), -1);
  EXPECT_EQ(pbq::pbq_set_boundary_conditions_f("dipolar", 12345), -1);
  EXPECT_EQ(pbq::km_set_molecule_atom_count_f(3, 12345), -1);
  EXPECT_EQ(pbq::pbq_bridge_failure_f(nullptr, 0), 0);
  // A molecule without charges: the run refuses with 0.
  const int m = pbq::km_create_molecule_f();
  const float xyz[3] = {0, 0, 0}, zero[1] = {0.0f}, r[1] = {1.5f};
  EXPECT_EQ(pbq::km_set_molecule_atom_count_f(1, m), 1);
  EXPECT_EQ(pbq::km_set_molecule_coordinates_f(xyz, m), 1);
  EXPECT_EQ(pbq::km_set_molecule_charges_f(zero, m), 1);
  EXPECT_EQ(pbq::km_set_molecule_radii_f(r, m), 1);
  const int calc = pbq::pbq_create_f();
  EXPECT_EQ(pbq::pbq_set_molecule_f(m, calc), 1);
  EXPECT_EQ(pbq::pbq_run_f("forces", calc), 0);
  EXPECT_EQ(pbq::pbq_bridge_failure_f(nullptr, 0), 0);
  EXPECT_EQ(pbq::pbq_get_solvation_energy_count_f(calc), 0);
  EXPECT_EQ(pbq::pbq_free_f(calc), 1);
  EXPECT_EQ(pbq::km_free_molecule_f(m), 1);
}

// The run returns 0 here just as a plain refusal does, so a caller has to read the failure code to
// tell the two apart.
TEST_F(BridgeTest, ToolkitExitBecomesARecordedFailure) {
  const int m = molecule(false);  // no radii: the grid cannot be sized
  const float zero[2] = {0.0f, 0.0f};
  EXPECT_EQ(pbq::km_set_molecule_radii_f(zero, m), 1);
  const int calc = pbq::pbq_create_f();
  EXPECT_EQ(pbq::pbq_set_molecule_f(m, calc), 1);
  EXPECT_EQ(pbq::pbq_run_f("forces", calc), 0);
  // With 16 bytes of room the text is cut to 15 characters and still ends in a NUL.
  char text[16] = {};
  EXPECT_EQ(pbq::pbq_bridge_failure_f(text, static_cast<int>(sizeof text)), pbq::exit_code::no_radius);
  EXPECT_EQ(std::strlen(text), sizeof text - 1);  // cut to the room given
  char whole[256] = {};
  (void)pbq::pbq_bridge_failure_f(whole, static_cast<int>(sizeof whole));
  // The first failure stays until cleared.
  EXPECT_EQ(pbq::pbq_set_grid_spacing_f(1e-9f, calc), 1);
  EXPECT_EQ(pbq::pbq_run_f("forces", calc), 0);
  char again[256] = {};
  (void)pbq::pbq_bridge_failure_f(again, static_cast<int>(sizeof again));
  EXPECT_STREQ(again, whole);
  pbq::pbq_bridge_clear_failure_f();
  // Once cleared, the code is 0 and the buffer is overwritten with an empty string, so the old
  // text does not linger in it.
  EXPECT_EQ(pbq::pbq_bridge_failure_f(whole, static_cast<int>(sizeof whole)), 0);
  EXPECT_STREQ(whole, "");
  EXPECT_EQ(pbq::pbq_free_f(calc), 1);
  EXPECT_EQ(pbq::km_free_molecule_f(m), 1);
  EXPECT_EQ(pbq::object_count(), 0);
}

}  // namespace
