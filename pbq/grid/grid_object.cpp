/*
 * Keeps grids as records addressed by handle, each call looking its record up afresh. The
 * per-field setters pass pointers to a member and its set word to shared helpers, one each for
 * floats, dimensions and value arrays. Array lengths come from the stored dimensions, so nx, ny
 * and nz must be set before the values, and setting a dimension later unsets both arrays. Most
 * entry points report a wrong handle through find and return -1, while find_grid_object returns
 * null without a message.
 */
#include "pbq/grid/grid_object.h"

#include <cstring>

#include "pbq/foundation/memtable.h"

namespace pbq {
namespace {

using grid_type = ObjectType<grid_object_record>;

// The record of a grid handle, or null after the illegitimate-handle line.
// Records move when grid objects are made or deleted: look them up anew.
grid_object_record* find(object_handle handle) {
  grid_object_record* g = grid_type::get(handle);
  if (g == nullptr) illegitimate_handle(handle);
  return g;
}

// Number of values the stored dimensions ask for; 0 when any is not
// positive or the product does not fit a table allocation.
std::int64_t value_count(const grid_object_record& g) {
  if (g.nx <= 0 || g.ny <= 0 || g.nz <= 0) return 0;
  const std::int64_t n = static_cast<std::int64_t>(g.nx) * g.ny * g.nz;
  // The limit is 536870911 values, so that four bytes apiece still fit a signed 32-bit size: 1024
  // x 1024 x 511 passes, 1024 x 1024 x 512 gives 0.
  return n > INT32_MAX / 4 ? 0 : n;
}

template <class T>
int set_values(T* grid_object_record::*field, std::int32_t grid_object_record::*set_word, const T* src,
               const char* block, object_handle handle) {
  grid_object_record* g = find(handle);
  if (g == nullptr) return -1;
  const std::int64_t n = value_count(*g);
  // Leaves before anything is written, so a null src or unusable dimensions keep the earlier block
  // and its set word as they were.
  if (n == 0 || src == nullptr) return 0;
  // The current block is handed to the allocator for reuse, which is why set_dimension clears the
  // set words but keeps the pointers.
  T* data = malloc_Z_of<T>(handle, malloc_plain, n, g->*field, block);
  // The allocation may have made or moved nothing of this type, but look the
  // record up again rather than rely on it.
  g = grid_type::get(handle);
  g->*field = data;
  std::memmove(data, src, static_cast<std::size_t>(n) * sizeof(T));  // src may be the block itself
  g->*set_word = 1;
  return 1;
}

int set_dimension(std::int32_t grid_object_record::*field, std::int32_t grid_object_record::*set_word,
                  std::int32_t n, object_handle handle) {
  grid_object_record* g = find(handle);
  if (g == nullptr) return -1;
  // Stored unchecked, even when 0 or negative; value_count turns such a size into 0 once values
  // are set.
  g->*field = n;
  g->*set_word = 1;
  // Unset even if n equals the old size, so values have to be given again after any dimension
  // call.
  g->values_set = 0;
  g->int_values_set = 0;
  return 1;
}

int set_float(float grid_object_record::*field, std::int32_t grid_object_record::*set_word, float v,
              object_handle handle) {
  grid_object_record* g = find(handle);
  if (g == nullptr) return -1;
  g->*field = v;
  g->*set_word = 1;
  return 1;
}

}  // namespace

int register_grid_type() { return grid_type::ensure_registered(); }

object_handle new_grid_object() {
  // Registering here spares callers a separate set-up call before the first grid.
  register_grid_type();
  const object_handle h = make_typed_object(tag::grid);
  clear_grid_object(grid_type::index(h));
  return h;
}

void clear_grid_object(int index) {
  if (index < 0 || index >= object_count_of_type(tag::grid)) return;
  auto* records = static_cast<grid_object_record*>(object_record_array(tag::grid));
  if (records == nullptr) return;
  // The array pointers are zeroed as well, without releasing the blocks they named.
  std::memset(&records[index], 0, sizeof(grid_object_record));
}

int delete_grid_object(object_handle handle) {
  // Checked first so that a handle of another object type is refused here and never reaches
  // delete_object.
  if (find(handle) == nullptr) return -1;
  return delete_object(handle) == 1 ? 1 : 0;
}

int set_grid_name(const char* text, object_handle handle) {
  grid_object_record* g = find(handle);
  if (g == nullptr) return -1;
  // Clearing all 81 bytes supplies the terminator, since the copy below takes at most 80: a text
  // of 100 characters keeps its first 80.
  std::memset(g->name, 0, sizeof g->name);
  if (text != nullptr) {
    std::size_t n = 0;
    while (n < grid_name_length && text[n] != '\0') ++n;
    std::memcpy(g->name, text, n);
  }
  // A null text also counts as set, with an empty name.
  g->name_set = 1;
  return 1;
}

int set_grid_center_x(float x, object_handle handle) {
  return set_float(&grid_object_record::center_x, &grid_object_record::center_x_set, x, handle);
}
int set_grid_center_y(float y, object_handle handle) {
  return set_float(&grid_object_record::center_y, &grid_object_record::center_y_set, y, handle);
}
int set_grid_center_z(float z, object_handle handle) {
  return set_float(&grid_object_record::center_z, &grid_object_record::center_z_set, z, handle);
}
int set_grid_spacing(float spacing, object_handle handle) {
  return set_float(&grid_object_record::spacing, &grid_object_record::spacing_set, spacing, handle);
}

int get_grid_spacing(float* spacing, object_handle handle) {
  grid_object_record* g = find(handle);
  if (g == nullptr) return -1;
  // On 0 the caller's variable is left untouched, so a default put there beforehand survives.
  if (!g->spacing_set || spacing == nullptr) return 0;
  *spacing = g->spacing;
  return 1;
}

int set_grid_nx(std::int32_t n, object_handle handle) {
  return set_dimension(&grid_object_record::nx, &grid_object_record::nx_set, n, handle);
}
int set_grid_ny(std::int32_t n, object_handle handle) {
  return set_dimension(&grid_object_record::ny, &grid_object_record::ny_set, n, handle);
}
int set_grid_nz(std::int32_t n, object_handle handle) {
  return set_dimension(&grid_object_record::nz, &grid_object_record::nz_set, n, handle);
}

int set_grid_values(const float* values, object_handle handle) {
  return set_values(&grid_object_record::values, &grid_object_record::values_set, values, "floats", handle);
}
int set_grid_int_values(const std::int32_t* values, object_handle handle) {
  return set_values(&grid_object_record::int_values, &grid_object_record::int_values_set, values, "integers",
                    handle);
}

const grid_object_record* find_grid_object(object_handle handle) { return grid_type::get(handle); }

}  // namespace pbq
