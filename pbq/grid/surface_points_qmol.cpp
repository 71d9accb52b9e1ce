// The qmol surface-row table and its setters.
#include "pbq/grid/surface_points_qmol.h"

#include <cstring>

#include "pbq/foundation/tracked_alloc.h"

namespace pbq {

namespace {

// Callers attach their arrays and grid handles to rows of one process-wide table through the
// setters here. Each setter first resolves its row index with the same lookup and answers 0,
// having stored nothing, when that fails. Arrays are duplicated, so a row never points into the
// caller's memory, while grids are kept as plain handles.
struct qmol_table {
  int row_count = 0;
  qmol_row* rows = nullptr;
  std::int32_t* in_use = nullptr;
};

qmol_table table;

// The range test must come first: with row_count 0, row 0 already fails at 0 >= 0, before either
// array is indexed.
qmol_row* row_at(int row) {
  if (row < 0 || row >= table.row_count || !table.rows || !table.in_use || !table.in_use[row]) return nullptr;
  return &table.rows[row];
}

// A tracked copy of count elements of the given size (null for none).
template <class T>
T* copy_block(const void* source, std::int64_t count, std::int64_t element_size) {
  if (!source || count <= 0) return nullptr;
  void* p = km_malloc(count * element_size);
  std::memcpy(p, source, static_cast<std::size_t>(count * element_size));
  return static_cast<T*>(p);
}

}  // namespace

int qmol_row_count() { return table.row_count; }

int qmol_set_vertices(int vertex_count, const void* vertex_triples, int row) {
  qmol_row* r = row_at(row);
  if (!r) return 0;
  r->vertex_count = vertex_count;
  // The cast widens the count before the product, so 1,000,000,000 vertices give 3,000,000,000
  // words instead of overflowing int.
  r->vertices = copy_block<std::int32_t>(vertex_triples, 3 * static_cast<std::int64_t>(vertex_count), 4);
  return 1;
}

int qmol_set_triangles(int triangle_count, const void* triangle_triples, const void* words_a,
                       const void* words_b, const void* words_c, int row) {
  qmol_row* r = row_at(row);
  if (!r) return 0;
  r->triangle_count = triangle_count;
  r->triangles = copy_block<std::int32_t>(triangle_triples, 3 * static_cast<std::int64_t>(triangle_count), 4);
  r->triangle_words_a = copy_block<std::int32_t>(words_a, triangle_count, 4);
  r->triangle_words_b = copy_block<std::int32_t>(words_b, triangle_count, 4);
  r->triangle_words_c = copy_block<std::int32_t>(words_c, triangle_count, 4);
  return 1;
}

int qmol_set_atoms(const atom_record* atoms, const void* words_a, const void* words_b, int atom_count,
                   int row) {
  qmol_row* r = row_at(row);
  if (!r) return 0;
  r->atom_count = atom_count;
  r->atoms = copy_block<atom_record>(atoms, atom_count, sizeof(atom_record));
  r->atom_words_a = copy_block<std::int32_t>(words_a, atom_count, 4);
  r->atom_words_b = copy_block<std::int32_t>(words_b, atom_count, 4);
  return 1;
}

int qmol_set_grid(object_handle grid, const char* name, int row) {
  qmol_row* r = row_at(row);
  if (!r) return 0;
  // A null name must leave before strcmp, which needs a real string; the row was tested earlier,
  // so a bad row still answers 0.
  if (!name) return 1;
  // Only the two exact spellings match: "Uniform" falls through every branch and stores nothing.
  if (std::strcmp(name, "UNIFORM") == 0 || std::strcmp(name, "uniform") == 0)
    r->uniform_grid = grid;
  else if (std::strcmp(name, "WATER") == 0 || std::strcmp(name, "water") == 0)
    r->water_grid = grid;
  else if (std::strcmp(name, "ACCESSIBLE") == 0 || std::strcmp(name, "accessible") == 0)
    r->accessible_grid = grid;
  return 1;
}

}  // namespace pbq
