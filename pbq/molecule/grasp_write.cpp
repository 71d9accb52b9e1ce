// GRASP vector files: a vector attached to each atom or point.
#include <cstdio>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/filereg.h"
#include "pbq/molecule/structure_write.h"

namespace pbq {

int write_grasp_vectors(const char* path, int item_kind, const void* vectors, const void* positions,
                        int count) {
  // Checked before opening, so an unknown kind does not create or empty the file.
  if (item_kind != grasp_items_atoms && item_kind != grasp_items_floats && item_kind != grasp_items_doubles)
    return 0;
  std::FILE* f = path && *path ? open_file_shared(path, "w") : nullptr;
  if (!f) {
    toolkit_print("Cannot open file %s\n", path ? path : "");
    return 0;
  }
  std::fputs("GRASP VECTOR FILE\n", f);
  std::fputs("FORMAT NUMBER= 1\n", f);
  for (int i = 0; i < count; ++i) {
    double p[3], v[3];
    for (int k = 0; k < 3; ++k) {
      if (item_kind == grasp_items_doubles) {
        p[k] = static_cast<const double*>(positions)[3 * i + k];
        v[k] = static_cast<const double*>(vectors)[3 * i + k];
      } else {
        // Vectors are floats for atoms as well as for float points; the two kinds differ only in
        // where positions come from.
        v[k] = static_cast<const float*>(vectors)[3 * i + k];
        if (item_kind == grasp_items_floats) p[k] = static_cast<const float*>(positions)[3 * i + k];
      }
    }
    if (item_kind == grasp_items_atoms) {
      const atom_record& a = static_cast<const atom_record*>(positions)[i];
      p[0] = a.x;
      p[1] = a.y;
      p[2] = a.z;
    }
    // Doubles are written as the floats they round to.
    for (int k = 0; k < 3; ++k) {
      p[k] = static_cast<float>(p[k]);
      // The vector is written with its sign reversed: (1, -2, 0) comes out as -1.000, 2.000 and
      // -0.000.
      v[k] = -static_cast<float>(v[k]);
    }
    // The empty string padded to 17 puts the first coordinate field at column 24.
    std::fprintf(f, "VECTOR%17s%8.3f %8.3f %8.3f %8.3f %8.3f %8.3f\n", "", p[0], p[1], p[2], v[0], v[1],
                 v[2]);
  }
  // Flushing before the close brings out write errors still hidden in the buffer, such as a full
  // disk, so they reach the result.
  const bool ok = std::fflush(f) == 0 && std::ferror(f) == 0;
  close_file_pointer(f);
  return ok ? 1 : 0;
}

}  // namespace pbq
