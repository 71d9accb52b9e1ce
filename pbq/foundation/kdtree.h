// A 3-D k-d tree over points inserted in index order, answering which points
// with an index below a limit lie within a radius of a query point. The shape
// builders and the bond finder use it; its blocks come from the tracked
// allocator, so they show in the memory report.
#pragma once

#include <cstdint>

namespace pbq {

struct kdtree_node {
  std::int32_t axis;   // split axis 1..3; 0 marks an empty node
  std::int32_t point;  // index of the point the node holds
  std::int32_t left;   // node number of the child with coordinate <= this one, 0 = none
  std::int32_t right;  // node number of the child with coordinate > this one, 0 = none
};

struct kdtree {
  std::int32_t size = 0;       // points held
  std::int32_t dimension = 0;  // always 3
  kdtree_node* nodes = nullptr;
  float* coordinates = nullptr;     // dimension floats per point
  std::int32_t* results = nullptr;  // node numbers found by the last search
  std::int32_t* search = nullptr;   // breadth-first work list of the search
  float* distances = nullptr;       // squared distances of the results
  std::int32_t capacity = 0;        // points the arrays have room for
};

// Allocates room for n points (all zero); the tree holds no point yet.
void kdtree_create(kdtree& tree, int n, int d);
// Forgets every point; the room stays.
void kdtree_clear(kdtree& tree);
// Makes room for n points, keeping what the tree holds.
void kdtree_grow(kdtree& tree, int n);
// Releases the blocks; the tree is empty and without room afterwards.
void kdtree_free(kdtree& tree);
// Inserts points start .. end - 1 of `points` (3 floats each). Callers
// insert from point 0 on, so node i holds point i. Grows the room if needed.
void kdtree_insert(const float* points, int start, int end, kdtree& tree);
// Writes into tree.results the node numbers of the points within r of
// `query` (a squared distance equal to r squared counts) whose index is
// below `limit`, and their squared distances into tree.distances; returns
// how many. A negative or non-finite radius finds nothing.
int kdtree_ball_search(const float* query, float r, const kdtree& tree, int limit);

}  // namespace pbq
