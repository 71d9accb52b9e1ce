// Unit directions on the sphere for the dots of an area calculation: the
// built-in set of 162, the face centres of a recursively subdivided
// icosahedron (20 x 4^n) and the latitude-ring sets "tri" and "tri2".
#pragma once

#include "pbq/foundation/object.h"

namespace pbq {

// Number of directions of the built-in set.
inline constexpr int builtin_sphere_point_count = 162;
// The finest icosahedral level (20480 directions); finer levels are clamped.
inline constexpr int max_icosahedral_level = 5;
// The finest latitude-ring level: 4 L (L + 1) = 20448 directions, about as
// many as the finest icosahedral set; finer levels are clamped.
inline constexpr int max_ring_level = 71;

// The 162 built-in directions, three floats each: the 12 vertices of an
// icosahedron, then the 30 midpoints of its edges, then the 120 midpoints of
// the edges of the once-subdivided icosahedron, all on the unit sphere.
const float* builtin_sphere_points();

// Divides v by its length in place.
void normalize_vec3(double* v);

// Writes 4^level unit directions into out, starting at the process-wide
// output counter (which icosahedral_normals resets), and raises the counter.
// At level 0 the direction is that of p + q + r; above it the three vertices
// are normalised in place and the four sub-triangles are done in the order
// (pq, qr, rp), (p, pq, rp), (pq, q, qr), (rp, qr, r).
void subdivide_triangle(double* p, double* q, double* r, int level, double* out);

// Makes the 20 x 4^level face-centre directions of an icosahedron as the
// owner's block "normals" (3 doubles each); *count and *normals receive
// them. The level is clamped to 0 .. max_icosahedral_level. Returns 0.
int icosahedral_normals(int level, int* count, double** normals, object_handle owner);

// Writes a latitude-ring set of level L into out (3 floats per direction)
// and its size into *count: "tri" or "triangle" gives 4 L (L + 1)
// directions, "tri2" or "triangle2" 4 L (L + 1) + 2 (both poles on the x
// axis included). Any other name writes nothing and sets *count to 0.
// out needs room for sphere_points_count(name, L) directions. Returns 1.
int sphere_points(float* out, int* count, const char* set_name, int level);

// The number of directions sphere_points writes for a set name and level.
int sphere_points_count(const char* set_name, int level);

}  // namespace pbq
