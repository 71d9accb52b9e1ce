// The grid object (object type 4, "grid"): the handle-addressed form of a
// grid, for grids that must outlive the routine that made them. It holds a
// name, a centre, a spacing, three dimensions and a float and an integer
// value array, each with a set word. The value arrays are the named
// allocations "floats" and "integers" of the object's own memory table and
// go with it.
//
// Return convention: -1 for a handle that names no grid object (after the
// line "illegitimate handle!: %d"), 1 for success, 0 when there is nothing to
// do or the value is not set. Data arguments come first, the handle last.
//
// Setting any dimension marks both value arrays as not set; their blocks stay
// allocated and are reused by the next set when big enough.
#pragma once

#include <cstdint>

#include "pbq/foundation/object.h"

namespace pbq {

inline constexpr int grid_name_length = 80;

struct grid_object_record {
  char name[grid_name_length + 1];  // the last byte stays NUL, so a full name is still terminated
  std::int32_t name_set;
  float center_x;
  std::int32_t center_x_set;
  float center_y;
  std::int32_t center_y_set;
  float center_z;
  std::int32_t center_z_set;
  float spacing;
  std::int32_t spacing_set;
  std::int32_t nx;
  std::int32_t nx_set;
  std::int32_t ny;
  std::int32_t ny_set;
  std::int32_t nz;
  std::int32_t nz_set;
  float* values;
  std::int32_t values_set;
  std::int32_t* int_values;
  std::int32_t int_values_set;

  static constexpr int type_tag = tag::grid;
  static constexpr const char* type_name = "grid";
  static constexpr int growth_step = 100;
};

// Registers the "grid" type unless it already is; returns 1 when it is
// registered afterwards.
int register_grid_type();
// A new grid object with every set word 0, an empty name and no arrays.
object_handle new_grid_object();
// Zeroes the record at `index` of the grid type's record array; an index
// outside the array is ignored.
void clear_grid_object(int index);
int delete_grid_object(object_handle handle);

int set_grid_name(const char* text, object_handle handle);
int set_grid_center_x(float x, object_handle handle);
int set_grid_center_y(float y, object_handle handle);
int set_grid_center_z(float z, object_handle handle);
int set_grid_spacing(float spacing, object_handle handle);
int get_grid_spacing(float* spacing, object_handle handle);
int set_grid_nx(std::int32_t n, object_handle handle);
int set_grid_ny(std::int32_t n, object_handle handle);
int set_grid_nz(std::int32_t n, object_handle handle);
// Copy nx*ny*nz values into the object; 0 (nothing stored) when that product
// is not positive.
int set_grid_values(const float* values, object_handle handle);
int set_grid_int_values(const std::int32_t* values, object_handle handle);

// Read-only view of a grid object's record for callers that need its
// contents (null, silently, for a handle that names no grid object). The
// address is valid until the next grid object is made or deleted.
const grid_object_record* find_grid_object(object_handle handle);

}  // namespace pbq
