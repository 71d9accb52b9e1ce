/*
 * Stores points in an unbalanced k-d tree whose links are node numbers in flat arrays, and finds
 * neighbours by a breadth-first walk. Insertion descends from node 0 and hangs each point on the
 * first free link, so depth depends on the order of the points. A search writes its work list and
 * results into the tree's own arrays, so each search overwrites the last one's results and two
 * searches must not run on one tree at once.
 */
#include "pbq/foundation/kdtree.h"

#include <cmath>
#include <cstring>

#include "pbq/foundation/tracked_alloc.h"

namespace pbq {
namespace {

void* tree_calloc(std::size_t count, std::size_t size) {
  return km_calloc(static_cast<std::int64_t>(count), static_cast<std::int64_t>(size));
}
void* tree_realloc(void* p, std::size_t size) { return km_realloc(p, static_cast<std::int64_t>(size)); }
void tree_free(void* p) {
  if (p != nullptr) km_free(p);
}

template <class T>
T* resize_block(T* p, std::size_t count) {
  return static_cast<T*>(tree_realloc(p, count * sizeof(T)));
}

}  // namespace

// Sets the block pointers without releasing old ones, so a tree that already has blocks goes
// through kdtree_free first. A count below 1 still gets room for one point.
void kdtree_create(kdtree& tree, int n, int d) {
  if (n < 1) n = 1;
  tree.dimension = d;
  tree.capacity = n;
  tree.size = 0;
  const std::size_t un = static_cast<std::size_t>(n), ud = static_cast<std::size_t>(d);
  tree.nodes = static_cast<kdtree_node*>(tree_calloc(un, sizeof(kdtree_node)));
  // One block serves both lists: with n = 10 and d = 3 it has 60 entries, and search starts at
  // entry 30. Only results may be passed to realloc or free.
  tree.results = static_cast<std::int32_t*>(tree_calloc(2 * un * ud, sizeof(std::int32_t)));
  tree.search = tree.results + un * ud;
  tree.coordinates = static_cast<float*>(tree_calloc(un * ud, sizeof(float)));
  tree.distances = static_cast<float*>(tree_calloc(un, sizeof(float)));
}

void kdtree_clear(kdtree& tree) {
  const std::size_t n = static_cast<std::size_t>(tree.size);
  const std::size_t d = static_cast<std::size_t>(tree.dimension);
  if (n > 0) {
    std::memset(tree.results, 0, n * sizeof(std::int32_t));
    std::memset(tree.search, 0, n * sizeof(std::int32_t));
    std::memset(tree.coordinates, 0, n * d * sizeof(float));
    // Zeroing the nodes sets the root's axis to 0, the mark by which insertion and search
    // recognise an empty tree.
    std::memset(tree.nodes, 0, n * sizeof(kdtree_node));
  }
  tree.size = 0;
}

void kdtree_grow(kdtree& tree, int n) {
  if (tree.nodes == nullptr) {
    kdtree_create(tree, n, tree.dimension > 0 ? tree.dimension : 3);
    return;
  }
  if (n <= tree.capacity) return;
  const std::size_t old = static_cast<std::size_t>(tree.capacity);
  const std::size_t un = static_cast<std::size_t>(n);
  const std::size_t d = static_cast<std::size_t>(tree.dimension);
  tree.coordinates = resize_block(tree.coordinates, un * d);
  tree.distances = resize_block(tree.distances, un);
  // The result and search lists are scratch of one search: no content to keep.
  tree.results = resize_block(tree.results, 2 * un * d);
  // The block may have moved and its midpoint has shifted, so search is derived again.
  tree.search = tree.results + un * d;
  tree.nodes = resize_block(tree.nodes, un);
  // Only the added tail is cleared; nodes and coordinates already held stay as they are.
  std::memset(tree.nodes + old, 0, (un - old) * sizeof(kdtree_node));
  std::memset(tree.coordinates + old * d, 0, (un - old) * d * sizeof(float));
  tree.capacity = n;
}

void kdtree_free(kdtree& tree) {
  tree_free(tree.nodes);
  tree_free(tree.results);
  tree_free(tree.coordinates);
  tree_free(tree.distances);
  tree = kdtree{};
}

void kdtree_insert(const float* points, int start, int end, kdtree& tree) {
  if (end <= start) return;
  // Growth can move the blocks, so it comes before the local pointers are taken.
  if (end > tree.capacity || tree.nodes == nullptr) kdtree_grow(tree, end);
  float* c = tree.coordinates;
  kdtree_node* nodes = tree.nodes;
  int i = start;
  // The first point becomes the root and splits on axis 1.
  if (nodes[0].axis == 0) {
    nodes[0] = kdtree_node{1, i, 0, 0};
    std::memcpy(c + 3 * i, points + 3 * i, 3 * sizeof(float));
    ++i;
  }
  for (; i < end; ++i) {
    const float* p = points + 3 * i;
    std::memcpy(c + 3 * i, p, 3 * sizeof(float));
    int at = 0;
    for (;;) {
      kdtree_node& node = nodes[at];
      const int a = node.axis - 1;
      // Equal coordinates go left, matching the side the search keeps when it prunes.
      const bool right = p[a] > c[3 * node.point + a];
      std::int32_t& child = right ? node.right : node.left;
      // 0 can mean "no child" because node 0 is the root and is never linked as one.
      if (child == 0) {
        child = i;
        // The child splits on the next axis in the cycle 1, 2, 3, 1; a is zero-based, so a = 0
        // gives 2 and a = 2 gives 1.
        nodes[i] = kdtree_node{a == 2 ? 1 : a + 2, i, 0, 0};
        break;
      }
      at = child;
    }
  }
  tree.size += end - start;
}

int kdtree_ball_search(const float* query, float r, const kdtree& tree, int limit) {
  // Written as a negated comparison so that a NaN radius is rejected too.
  if (!(r >= 0.0f) || !std::isfinite(r) || limit <= 0 || tree.nodes == nullptr || tree.nodes[0].axis == 0)
    return 0;
  const float r2 = r * r;
  const kdtree_node* nodes = tree.nodes;
  const float* c = tree.coordinates;
  std::int32_t* queue = tree.search;
  int head = 0, tail = 0, found = 0;
  queue[tail++] = 0;
  while (head < tail) {
    const kdtree_node& node = nodes[queue[head++]];
    if (node.point >= limit) continue;  // its subtree holds only later points
    const int a = node.axis - 1;
    const float* p = c + 3 * node.point;
    // Prune on the same float arithmetic the distance test uses, so a point
    // at exactly the radius is never cut off by a rounded bound.
    const float d = p[a] - query[a];
    // The splitting plane is out of reach, so only the query's side can hold hits. With r = 2,
    // p[a] = 5 and query[a] = 2, d is 3 and 9 > 4, so only the left child is followed.
    if (d * d > r2) {
      const std::int32_t next = d > 0.0f ? node.left : node.right;
      if (next != 0) queue[tail++] = next;
      continue;
    }
    if (node.left != 0) queue[tail++] = node.left;
    if (node.right != 0) queue[tail++] = node.right;
    // The sum must stay within r^2 at every step; a sum that is not a
    // number (a coordinate without a value) never is.
    const float dx = p[0] - query[0];
    float s = dx * dx;
    if (!(s <= r2)) continue;
    const float dy = p[1] - query[1];
    s = s + dy * dy;
    if (!(s <= r2)) continue;
    const float dz = p[2] - query[2];
    s = s + dz * dz;
    if (!(s <= r2)) continue;
    // Hits are stored in the order the walk meets them, not sorted by distance or index.
    tree.results[found] = node.point;
    tree.distances[found] = s;
    ++found;
  }
  return found;
}

}  // namespace pbq
