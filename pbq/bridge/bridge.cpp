// The bridge entries: one toolkit operation each, with the toolkit's typed
// error turned into a recorded failure so that no exception reaches the
// engine.
#include "pbq/bridge/bridge.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/object.h"
#include "pbq/front/calc_object.h"
#include "pbq/front/result_list.h"
#include "pbq/front/run.h"
#include "pbq/molecule/molecule.h"
#include "pbq/molecule/structure_write.h"
#include "pbq/surface/area_object.h"

namespace pbq {

namespace {

// Passes each toolkit call as a lambda to guarded(), which returns the call's own result or
// catches what it throws, hands a code and message to record() and answers 0. All entries share
// one failure record, whichever object they work on, and it stays filled until
// pbq_bridge_clear_failure_f() empties it. Since 0 can also be an ordinary result, such as a
// count, the return value alone does not show a failure; the caller has to ask
// pbq_bridge_failure_f().
struct Failure {
  int code = 0;
  std::string what;
};

// The record is built on first use, so it does not depend on the order in which static objects are
// initialised. It is one per process, not one per thread.
Failure& failure() {
  static Failure f;
  return f;
}

void record(int code, const char* what) {
  Failure& f = failure();
  // The first failure is the one that explains the rest.
  if (f.code != 0) return;
  // A nonzero code is what marks the record as taken. Storing 0 here would make the failure read
  // as none and let the next one replace it.
  f.code = code;
  f.what = what;
}

// The order of the handlers matters: std::bad_alloc derives from std::exception, so behind the
// general handler it would be recorded as -1 and lose its own code.
template <class Op>
int guarded(Op&& op) {
  try {
    return op();
  } catch (const ToolkitExit& e) {
    // An exit that carries code 0 is stored as -1, because 0 in the record means no failure; a
    // code of 3 stays 3.
    record(e.code() != 0 ? e.code() : -1, e.what());
  } catch (const std::bad_alloc&) {
    record(exit_code::out_of_memory, "out of memory");
  } catch (const std::exception& e) {
    record(-1, e.what());
  } catch (...) {
    record(-1, "unknown failure");
  }
  return 0;
}

}  // namespace

// Capturing the parameters by reference is sound here and in the entries below, because guarded()
// runs the lambda before it returns and does not keep it.
int pbq_run_f(const char* text, int calc) {
  return guarded([&] { return pbq_run(text, calc); });
}
int pbq_create_f() {
  return guarded([] { return static_cast<int>(pbq_create()); });
}
int pbq_free_f(int calc) {
  return guarded([&] { return pbq_free(calc); });
}
int pbq_set_inner_dielectric_f(float value, int calc) {
  return guarded([&] { return pbq_set_inner_dielectric(value, calc); });
}
int pbq_set_outer_dielectric_f(float value, int calc) {
  return guarded([&] { return pbq_set_outer_dielectric(value, calc); });
}
int pbq_set_grid_spacing_f(float value, int calc) {
  return guarded([&] { return pbq_set_grid_spacing(value, calc); });
}
int pbq_set_boundary_conditions_f(const char* name, int calc) {
  return guarded([&] { return pbq_set_boundary_conditions(name, calc); });
}
int pbq_set_convergence_f(float value, int calc) {
  return guarded([&] { return pbq_set_convergence(value, calc); });
}
int pbq_set_molecule_f(int molecule, int calc) {
  return guarded([&] { return pbq_set_molecule(molecule, calc); });
}
int pbq_set_lookup_f(int option, int calc) {
  return guarded([&] { return pbq_set_lookup(option, calc); });
}
int pbq_get_solvation_energies_f(float* values, int capacity, int calc) {
  return guarded([&] { return pbq_get_solvation_energies(values, capacity, calc); });
}
// A -1 returned for an unknown handle is an ordinary result to guarded() and leaves the failure
// record untouched; only exceptions are recorded.
int pbq_get_solvation_energy_count_f(int calc) {
  return guarded([&] { return pbq_get_solvation_energy_count(calc); });
}
int pbq_get_force_count_f(int calc) {
  return guarded([&] { return pbq_get_force_count(calc); });
}
int pbq_get_force_f(float* value, int index, int calc) {
  return guarded([&] { return pbq_get_force(value, index, calc); });
}

int km_create_molecule_f() {
  return guarded([] { return km_create_molecule(); });
}
int km_free_molecule_f(int molecule) {
  return guarded([&] { return km_free_molecule(molecule); });
}
int km_set_molecule_atom_count_f(int count, int molecule) {
  return guarded([&] { return km_set_molecule_atom_count(count, molecule); });
}
int km_set_molecule_coordinates_f(const float* xyz, int molecule) {
  return guarded([&] { return km_set_molecule_coordinates(xyz, molecule); });
}
int km_set_molecule_atom_names_f(const char* names, int bytes, int molecule) {
  return guarded([&] {
    // A negative size converted to std::size_t would become a huge bound, so it is raised to 0
    // first.
    return km_set_molecule_atom_names(names, static_cast<std::size_t>(std::max(bytes, 0)), molecule);
  });
}
int km_set_molecule_radii_f(const float* radii, int molecule) {
  return guarded([&] { return km_set_molecule_radii(radii, molecule); });
}
int km_set_molecule_charges_f(const float* charges, int molecule) {
  return guarded([&] { return km_set_molecule_charges(charges, molecule); });
}
int write_molecule_file_f(const char* path, const char* format, int molecule) {
  return guarded([&] { return write_molecule_file(path, format, molecule); });
}

int new_area_object_f() {
  return guarded([] { return static_cast<int>(new_area_object()); });
}
int delete_area_object_f(int area) {
  return guarded([&] { return delete_area_object(area); });
}
int set_area_molecule_f(int molecule, int area) {
  return guarded([&] { return set_area_molecule(molecule, area); });
}
int set_area_sphere_level_f(int level, int area) {
  return guarded([&] { return set_area_sphere_level(level, area); });
}
int set_area_force_flag_f(int flag, int area) {
  return guarded([&] { return set_area_force_flag(flag, area); });
}
int km_area_f(int area) {
  return guarded([&] { return km_area(area); });
}
// After an exception the bridge itself stores nothing through the output address, so the caller
// should not use the total before checking the failure record.
int get_area_total_f(float* total, int area) {
  return guarded([&] { return get_area_total(total, area); });
}
int get_area_atom_force_f(float* value, int index, int area) {
  return guarded([&] { return get_area_atom_force(value, index, area); });
}

int set_object_verbosity_f(const char* name, int handle) {
  return guarded([&] { return set_object_verbosity(name, handle); });
}

// Reading does not clear the record, so asking again gives the same answer. The code is returned
// even when text is null or capacity is 0.
int pbq_bridge_failure_f(char* text, int capacity) {
  const Failure& f = failure();
  if (text && capacity > 0) {
    // One byte is kept for the NUL: capacity 8 cuts "out of memory" to its first 7 characters.
    // With no failure recorded, n is 0 and the caller gets an empty text.
    const std::size_t n = std::min(f.what.size(), static_cast<std::size_t>(capacity - 1));
    std::memcpy(text, f.what.data(), n);
    text[n] = '\0';
  }
  return f.code;
}

// Code and message are reset together. Without this call an older failure would hide every later
// one, since record() keeps the first.
void pbq_bridge_clear_failure_f() { failure() = Failure{}; }

}  // namespace pbq
