// The qmol table: a process-wide table of surface rows (grids, atoms,
// vertices, triangles) that callers attach arrays to. Nothing creates rows,
// so the table stays empty and every setter answers 0.
#pragma once

#include <cstdint>

#include "pbq/foundation/atom_record.h"
#include "pbq/foundation/object.h"

namespace pbq {

// One row. Word arrays are copied as 32-bit values, whatever they hold.
struct qmol_row {
  object_handle uniform_grid;
  object_handle water_grid;
  object_handle accessible_grid;
  atom_record* atoms;
  std::int32_t* atom_words_a;
  std::int32_t* atom_words_b;
  std::int32_t atom_count;
  std::int32_t vertex_count;
  std::int32_t* vertices;  // 3 words per vertex
  std::int32_t triangle_count;
  std::int32_t* triangles;  // 3 words per triangle
  std::int32_t* triangle_words_a;
  std::int32_t* triangle_words_b;
  std::int32_t* triangle_words_c;
};

// Each returns 1 when the row exists and is in use, else 0 with nothing
// stored. Copies come from the tracked allocator.
int qmol_set_vertices(int vertex_count, const void* vertex_triples, int row);
int qmol_set_triangles(int triangle_count, const void* triangle_triples, const void* words_a,
                       const void* words_b, const void* words_c, int row);
int qmol_set_atoms(const atom_record* atoms, const void* words_a, const void* words_b, int atom_count,
                   int row);
// Stores the handle as the row's "uniform", "water" or "accessible" grid for
// the names "UNIFORM"/"uniform", "WATER"/"water", "ACCESSIBLE"/"accessible";
// any other name stores nothing and still answers 1 for a row in use.
int qmol_set_grid(object_handle grid, const char* name, int row);

// Number of rows (0: no operation creates any).
int qmol_row_count();

}  // namespace pbq
