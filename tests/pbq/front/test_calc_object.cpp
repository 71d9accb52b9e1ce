// The calculation object: set/has/get round trips, settings without set
// operations, result-list growth, freeing and handle checks.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "front_fixture.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/queues.h"
#include "pbq/front/calc_object.h"
#include "pbq/grid/grid_object.h"

using namespace pbq;

namespace {

// Drives the calculation object through its handle: settings, result lists, potential grids,
// freeing and refused handles. Tables of function pointers let one loop put every listed setting
// through the same checks. The tests create an object, act on it, then look at it through its
// getters, its record or the memory table, while the fixture resets the toolkit around each test
// and captures its output. In these checks 1 means done or set, 0 unset or refused, and -1 an
// illegitimate handle, except that pbq_free answers 1 even for a handle already freed.
struct FloatSetting {
  const char* name;
  int (*set)(float, object_handle);
  int (*has)(object_handle);
  int (*get)(float*, object_handle);
};

// Kept apart from the float settings because the set and get pointers have different types.
struct IntSetting {
  const char* name;
  int (*set)(std::int32_t, object_handle);
  int (*has)(object_handle);
  int (*get)(std::int32_t*, object_handle);
};

// The three functions of a row must belong to the same setting. All rows run on one object and
// expect to start unset, so a setting that an earlier row switches on as a side effect cannot be
// listed here.
const FloatSetting float_settings[] = {
    {"inner dielectric", pbq_set_inner_dielectric, pbq_has_inner_dielectric, pbq_get_inner_dielectric},
    {"outer dielectric", pbq_set_outer_dielectric, pbq_has_outer_dielectric, pbq_get_outer_dielectric},
    {"grid spacing", pbq_set_grid_spacing, pbq_has_grid_spacing, pbq_get_grid_spacing},
    {"convergence", pbq_set_convergence, pbq_has_convergence, pbq_get_convergence},
};

const IntSetting int_settings[] = {
    {"lookup", pbq_set_lookup, pbq_has_lookup, pbq_get_lookup},
    {"descriptor header", pbq_set_descriptor_header, pbq_has_descriptor_header, pbq_get_descriptor_header},
    {"molecule", pbq_set_molecule, pbq_has_molecule, pbq_get_molecule},
    {"molecule list", pbq_set_molecule_list, pbq_has_molecule_list, pbq_get_molecule_list},
};

}  // namespace

TEST_F(FrontTest, ScalarSettingsRoundTripAndReplace) {
  const object_handle h = pbq_create();
  for (const FloatSetting& s : float_settings) {
    SCOPED_TRACE(s.name);
    // A value no setter stores here, so a getter that writes despite answering 0 is noticed.
    float v = -7.0f;
    EXPECT_EQ(s.has(h), 0);
    EXPECT_EQ(s.get(&v, h), 0);
    EXPECT_EQ(v, -7.0f);  // untouched
    EXPECT_EQ(s.set(2.5f, h), 1);
    // The second value must replace the first; 0.05 is what has to come back.
    EXPECT_EQ(s.set(0.05f, h), 1);
    EXPECT_EQ(s.has(h), 1);
    EXPECT_EQ(s.get(&v, h), 1);
    EXPECT_EQ(v, 0.05f);
  }
  for (const IntSetting& s : int_settings) {
    SCOPED_TRACE(s.name);
    std::int32_t v = 99;
    EXPECT_EQ(s.has(h), 0);
    EXPECT_EQ(s.get(&v, h), 0);
    EXPECT_EQ(v, 99);
    // The number is stored as given, even for the molecule settings: no check that it names an
    // existing object turns it away.
    EXPECT_EQ(s.set(-123456, h), 1);
    EXPECT_EQ(s.has(h), 1);
    EXPECT_EQ(s.get(&v, h), 1);
    EXPECT_EQ(v, -123456);
  }
  // Settings are per object.
  const object_handle other = pbq_create();
  EXPECT_EQ(pbq_has_grid_spacing(other), 0);
  EXPECT_EQ(pbq_has_lookup(h), 1);
  EXPECT_EQ(pbq_free(other), 1);
  EXPECT_EQ(pbq_free(h), 1);
}

TEST_F(FrontTest, ConvergenceSwitchesTheSolveOn) {
  const object_handle h = pbq_create();
  std::int32_t solve = 0;
  EXPECT_EQ(pbq_has_solve(h), 0);
  // No call here sets the solve switch directly; giving a convergence both marks it set and makes
  // it 1.
  EXPECT_EQ(pbq_set_convergence(0.05f, h), 1);
  EXPECT_EQ(pbq_has_solve(h), 1);
  EXPECT_EQ(pbq_get_solve(&solve, h), 1);
  EXPECT_EQ(solve, 1);
  pbq_free(h);
}

TEST_F(FrontTest, TextSettingsAreBoundedAndTerminated) {
  const object_handle h = pbq_create();
  char buf[pbq_text_length + 1];

  EXPECT_EQ(pbq_set_macro_type("forces", h), 1);
  // Filling the buffer first means the getter has to write the terminator itself; zeros left over
  // in the buffer cannot hide a missing one.
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(pbq_get_macro_type(buf, h), 1);
  EXPECT_STREQ(buf, "forces");

  // Has to be longer than pbq_text_length for the cut to show. Truncation is not an error: the
  // setter still answers 1 and the first pbq_text_length characters come back.
  const std::string long_name(200, 'p');
  EXPECT_EQ(pbq_set_job_file(long_name.c_str(), h), 1);
  EXPECT_EQ(pbq_get_job_file(buf, h), 1);
  EXPECT_EQ(std::string(buf), std::string(pbq_text_length, 'p'));

  // A shorter boundary name replaces a longer one whole.
  EXPECT_EQ(pbq_set_boundary_conditions("", h), 0);
  // A refused empty name must not mark the setting as set.
  EXPECT_EQ(pbq_has_boundary_conditions(h), 0);
  EXPECT_EQ(pbq_set_boundary_conditions("full coulombic", h), 1);
  EXPECT_EQ(pbq_set_boundary_conditions("dipolar", h), 1);
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(pbq_get_boundary_conditions(buf, h), 1);
  EXPECT_STREQ(buf, "dipolar");
  // Once a name is stored, an empty one is still refused and "dipolar" stays in place.
  EXPECT_EQ(pbq_set_boundary_conditions("", h), 0);
  EXPECT_EQ(pbq_get_boundary_conditions(buf, h), 1);
  EXPECT_STREQ(buf, "dipolar");

  // Descriptor rows longer than their fields keep what fits, terminated.
  const std::string row(1000, 'r');
  EXPECT_EQ(pbq_set_descriptor_line(row.c_str(), h), 1);
  EXPECT_EQ(pbq_set_descriptor_line_full(row.c_str(), h), 1);
  // The record is read directly because the getter returns the whole row, not the shortened field.
  // The field lengths count the terminator, hence the - 1 below.
  const pbq_object* p = pbq_find_object(h);
  EXPECT_EQ(std::strlen(p->descriptor_line), static_cast<std::size_t>(pbq_descriptor_line_length - 1));
  EXPECT_EQ(std::strlen(p->descriptor_line_full),
            static_cast<std::size_t>(pbq_descriptor_line_full_length - 1));
  // The whole rows are kept beside the fields, and survive the purge of a run.
  purge_memory_table(h);
  // Index 0 selects the line and index 1 the full line.
  EXPECT_EQ(std::string(pbq_get_descriptor_line(0, h)), row);
  EXPECT_EQ(std::string(pbq_get_descriptor_line(1, h)), row);
  // After the 1000-character row, a short one must leave nothing of the old text behind.
  EXPECT_EQ(pbq_set_descriptor_line("short", h), 1);
  EXPECT_STREQ(pbq_get_descriptor_line(0, h), "short");
  pbq_free(h);
}

TEST_F(FrontTest, SettingsWithoutSetOperationsStayUnset) {
  const object_handle h = pbq_create();
  // The record holds a probe radius of 1.4, but it is not marked set.
  EXPECT_FLOAT_EQ(pbq_find_object(h)->probe_radius.value, 1.4f);
  // Each of these must answer 0 on a new object. The name serves only to identify a failing query,
  // since the loop would otherwise report just a function pointer's result.
  const std::vector<std::pair<const char*, int (*)(object_handle)>> queries = {
      {"probe radius", pbq_has_probe_radius},
      {"gaussian a", pbq_has_gaussian_a},
      {"gaussian b", pbq_has_gaussian_b},
      {"grid dimensions", pbq_has_grid_dimensions},
      {"buffer", pbq_has_buffer},
      {"grid center", pbq_has_grid_center},
      {"interpolation", pbq_has_interpolation},
      {"dielectric model", pbq_has_dielectric_model},
      {"force interpolation", pbq_has_force_interpolation},
      {"uniform", pbq_has_uniform},
      {"want potential grid", pbq_want_potential_grid},
      {"want atom potentials", pbq_want_atom_potentials},
      {"want forces", pbq_want_forces},
      {"salt", pbq_has_salt},
      {"target molecule", pbq_has_target_molecule},
      {"docking mode", pbq_has_docking_mode},
      {"want subgrid", pbq_want_subgrid},
      {"want patch columns", pbq_want_patch_columns},
      {"threshold number", pbq_has_threshold_number},
      {"want fine descriptor grid", pbq_want_fine_descriptor_grid},
      {"shape descriptor", pbq_has_shape_descriptor},
      {"positive threshold", pbq_has_positive_threshold},
      {"negative threshold", pbq_has_negative_threshold},
      {"grid shift", pbq_has_grid_shift},
      {"explicit center", pbq_has_explicit_center},
      {"solvation error", pbq_has_solvation_error},
      {"clear level lists", pbq_has_clear_level_lists},
      {"molecule file type", pbq_get_molecule_file_type},
      {"list file type", pbq_get_list_file_type},
      {"threshold count", pbq_get_threshold_count},
  };
  for (const auto& [name, query] : queries) EXPECT_EQ(query(h), 0) << name;

  // The arrays hold values the getters must leave alone when they answer 0. Three elements give
  // room for the getters that fill a whole vector, such as the grid center.
  float f[3] = {-1, -1, -1};
  std::int32_t n[3] = {-1, -1, -1};
  char text[pbq_text_length + 1] = "keep";
  EXPECT_EQ(pbq_get_probe_radius(f, h), 0);
  EXPECT_EQ(pbq_get_grid_center(f, h), 0);
  EXPECT_EQ(pbq_get_grid_shift(f, h), 0);
  EXPECT_EQ(pbq_get_thresholds(f, h), 0);
  EXPECT_EQ(pbq_get_grid_dimensions(n, h), 0);
  EXPECT_EQ(pbq_get_descriptor_scheme(n, h), 0);
  EXPECT_EQ(pbq_get_molecule_file_name(text, h), 0);
  EXPECT_EQ(pbq_get_dielectric_model(text, h), 0);
  EXPECT_EQ(f[0], -1);
  EXPECT_EQ(n[0], -1);
  EXPECT_STREQ(text, "keep");
  pbq_free(h);
}

TEST_F(FrontTest, ResultListsGrowAcrossTheDoublingPointsAndReadBack) {
  const object_handle h = pbq_create();
  // 70 entries go past 64, so a list that grows by doubling ends with room for 128, which is 128 *
  // 4 = 512 bytes in the size check below.
  for (int i = 0; i < 70; ++i) ASSERT_EQ(pbq_add_force(static_cast<float>(i) * 0.5f, h), 1);
  EXPECT_EQ(pbq_get_force_count(h), 70);
  const void* forces = find_pointer_by_name("pbq.forces", h);
  ASSERT_NE(forces, nullptr);
  EXPECT_EQ(pointer_allocated_size(h, forces), 128 * 4);
  for (int i = 0; i < 70; ++i) {
    float v = -1;
    ASSERT_EQ(pbq_get_force(&v, i, h), 1);
    EXPECT_EQ(v, static_cast<float>(i) * 0.5f);
  }
  float v = 42;
  // Valid indices run from 0 to count - 1. The index just past the end and a negative one both
  // answer 0 and leave v at 42.
  EXPECT_EQ(pbq_get_force(&v, 70, h), 0);
  EXPECT_EQ(pbq_get_force(&v, -1, h), 0);
  EXPECT_EQ(v, 42);

  // Four slots for three energies: the last 9 shows that a copy does not run past the stored
  // count.
  float e[4] = {9, 9, 9, 9};
  EXPECT_EQ(pbq_get_solvation_energies(e, h), 1);  // none: nothing copied
  EXPECT_EQ(e[0], 9);
  for (float x : {-1.5f, 2.25f, 3.0f}) pbq_add_solvation_energy(x, h);
  EXPECT_EQ(pbq_get_solvation_energy_count(h), 3);
  // The extra argument caps the copy at two values, so the third slot keeps its 9 although three
  // energies are stored.
  EXPECT_EQ(pbq_get_solvation_energies(e, 2, h), 1);  // bounded copy
  EXPECT_EQ(e[0], -1.5f);
  EXPECT_EQ(e[1], 2.25f);
  EXPECT_EQ(e[2], 9);
  EXPECT_EQ(pbq_get_solvation_energies(e, h), 1);
  EXPECT_EQ(e[2], 3.0f);
  EXPECT_EQ(e[3], 9);

  // One entry per list is enough to create its named allocation, which the loop below looks up.
  pbq_add_atom_potential(1, h);
  pbq_add_desolvation_penalty(1, h);
  pbq_add_coulombic_interaction(1, h);
  pbq_add_gaussian_docking_function(1, h);
  // The names are lookup keys, so they must match the registered spelling letter for letter.
  for (const char* name : {"pbq.solvation_energy", "pbq.atom_potential", "pbq.desolvation_penalty",
                           "pbq.coloumbic_interaction", "pbq.gaussian_docking_function"})
    EXPECT_NE(find_pointer_by_name(name, h), nullptr) << name;

  // Purging the table between runs keeps every result list.
  void* run_array = malloc_Z(h, malloc_zeroed, 4, nullptr, 10, "charge");
  ASSERT_NE(run_array, nullptr);
  // The purge drops the "charge" array made above but keeps the force list at the same address, so
  // its pointer stays valid and entry 69 still reads 69 * 0.5 = 34.5.
  EXPECT_EQ(purge_memory_table(h), 1);
  EXPECT_EQ(find_pointer_by_name("charge", h), nullptr);
  EXPECT_EQ(find_pointer_by_name("pbq.forces", h), forces);
  EXPECT_EQ(pbq_get_force(&v, 69, h), 1);
  EXPECT_EQ(v, 34.5f);
  pbq_free(h);
}

TEST_F(FrontTest, FreeDeletesUnaccessedPotentialGridsAndEveryAllocation) {
  std::int64_t before = 0;
  int objects_before = 0;
  // The first cycle sizes the object system's own arrays; totals are
  // compared from then on.
  for (int cycle = 0; cycle < 50; ++cycle) {
    // The baseline is taken at the start of the second cycle, before it creates anything. The 49
    // cycles from there on must add nothing, so even a small leak per cycle would show in the
    // totals.
    if (cycle == 1) {
      before = object_memory_total();
      objects_before = object_count();
    }
    const object_handle h = pbq_create();
    std::vector<object_handle> grids;
    for (int g = 0; g < 3; ++g) {
      grids.push_back(new_grid_object());
      // set_grid_values receives no length, so the dimensions have to be in place first; 2 * 2 * 2
      // matches the eight values passed.
      set_grid_nx(2, grids.back());
      set_grid_ny(2, grids.back());
      set_grid_nz(2, grids.back());
      const float values[8] = {};
      set_grid_values(values, grids.back());
      ASSERT_EQ(pbq_add_potential_grid(grids.back(), h), 1);
    }
    // The count runs from 40 to 89 over the cycles, so the later ones free a list that has grown
    // past 64 entries.
    for (int i = 0; i < 40 + cycle; ++i) pbq_add_force(1.0f, h);
    pbq_add_solvation_energy(-2.0f, h);
    EXPECT_EQ(pbq_free(h), 1);
    // The grids were handed over and never fetched back, so freeing the object deletes them too.
    for (object_handle g : grids) EXPECT_EQ(find_grid_object(g), nullptr);
  }
  EXPECT_EQ(object_memory_total(), before);
  EXPECT_EQ(object_count(), objects_before);
}

TEST_F(FrontTest, ReleasedGridListIsReused) {
  const object_handle h = pbq_create();
  const object_handle g1 = new_grid_object();
  pbq_add_potential_grid(g1, h);
  // Remembers the address of the list so that reuse can be told from a new allocation.
  const void* block = find_pointer_by_name("pbq.potential_grid", h);
  // Releasing deletes the grids and sets the count to 0 but keeps the list's memory. The next grid
  // then goes into slot 0 of the same block.
  EXPECT_EQ(pbq_release_potential_grids(h), 1);
  EXPECT_EQ(find_grid_object(g1), nullptr);
  EXPECT_EQ(pbq_find_object(h)->potential_grids.count, 0);
  const object_handle g2 = new_grid_object();
  pbq_add_potential_grid(g2, h);
  EXPECT_EQ(find_pointer_by_name("pbq.potential_grid", h), block);
  EXPECT_EQ(pbq_find_object(h)->potential_grids.grids[0], g2);
  pbq_free(h);
  EXPECT_EQ(find_grid_object(g2), nullptr);
}

TEST_F(FrontTest, FreedAndForeignHandlesAreIllegitimate) {
  const object_handle h = pbq_create();
  const object_handle grid = new_grid_object();
  // From here h is a stale handle, while grid is a live handle of another kind; both must be
  // refused in the same way.
  pbq_free(h);
  // Messages for handle 0 follow the level of the previous call, so printing is switched on
  // through an object that still exists; h is already gone.
  enable_log(grid);
  float f = 0;
  std::int32_t n = 0;
  char text[pbq_text_length + 1] = {};
  // std::function is needed because some of the lambdas capture the output variables. The list
  // samples setters, queries, getters and list operations, which all have to check the handle
  // before doing anything else.
  const std::vector<std::function<int(object_handle)>> ops = {
      [](object_handle x) { return pbq_set_job_file("a", x); },
      [](object_handle x) { return pbq_set_boundary_conditions("zero", x); },
      [](object_handle x) { return pbq_set_convergence(0.1f, x); },
      [](object_handle x) { return pbq_set_molecule(5, x); },
      [](object_handle x) { return pbq_set_descriptor_line("row", x); },
      [](object_handle x) { return pbq_has_probe_radius(x); },
      [](object_handle x) { return pbq_want_forces(x); },
      [&](object_handle x) { return pbq_get_grid_spacing(&f, x); },
      [&](object_handle x) { return pbq_get_lookup(&n, x); },
      [&](object_handle x) { return pbq_get_boundary_conditions(text, x); },
      [](object_handle x) { return pbq_get_molecule_file_type(x); },
      [](object_handle x) { return pbq_add_force(1.0f, x); },
      [](object_handle x) { return pbq_add_potential_grid(3, x); },
      [&](object_handle x) { return pbq_get_force(&f, 0, x); },
      [&](object_handle x) { return pbq_get_solvation_energies(&f, x); },
      [](object_handle x) { return pbq_release_potential_grids(x); },
  };
  for (object_handle bad : {h, grid}) {
    for (std::size_t i = 0; i < ops.size(); ++i) {
      const int before = warning_queue().count;
      // Empties the captured text so the comparison below sees only what this one call printed.
      take_output();
      EXPECT_EQ(ops[i](bad), -1) << i;
      // The printed text and the queued warning are worded differently, and each call must produce
      // exactly one of both.
      EXPECT_EQ(take_output(), "illegitimate handle!: " + std::to_string(bad) + "\n") << i;
      // Stops the test on a mismatch, so back() below is not called on an empty queue.
      ASSERT_EQ(warning_queue().count, before + 1) << i;
      EXPECT_EQ(queue_messages(warning_queue()).back(),
                "illegitimate handle given to PBQ!: " + std::to_string(bad) + "\n");
    }
  }
  EXPECT_EQ(pbq_free(h), 1);     // freeing again still answers 1
  EXPECT_EQ(pbq_free(grid), 1);  // and a grid handle is not deleted through it
  // pbq_free answered 1 for this handle too, so only the lookup shows that the grid was left
  // alive.
  EXPECT_NE(find_grid_object(grid), nullptr);
}

TEST_F(FrontTest, LevelCountsAreSavedClearedAndRestored) {
  // The extra member makes a record 12 bytes long, so stepping from one level to the next has to
  // use the full record size and not just the two integers.
  struct Level {
    std::int32_t first;
    std::int32_t count;
    float extra;
  };
  Level levels[4] = {{1, 10, 0}, {2, 20, 0}, {3, 30, 0}, {4, 40, 0}};
  // Only the first three of the four levels are handed over: their counts become 0, while the
  // fourth keeps 40 and the first members stay as they were.
  EXPECT_EQ(pbq_save_and_clear_level_counts(3, levels), 1);
  EXPECT_EQ(levels[0].count + levels[1].count + levels[2].count, 0);
  EXPECT_EQ(levels[3].count, 40);
  EXPECT_EQ(levels[1].first, 2);
  // The counts come back from what the previous call saved, so the two calls belong together and
  // take the same number of levels.
  EXPECT_EQ(pbq_restore_level_counts(3, levels), 1);
  EXPECT_EQ(levels[0].count, 10);
  EXPECT_EQ(levels[2].count, 30);
  // 21 levels are over the limit and a negative number is invalid. Both are refused before the
  // array is touched, which matters because it holds only four records.
  EXPECT_EQ(pbq_save_and_clear_level_counts(21, levels), 0);
  EXPECT_EQ(pbq_save_and_clear_level_counts(-1, levels), 0);
  EXPECT_EQ(levels[0].count, 10);
}
