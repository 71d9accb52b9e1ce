// Binary grid files and the PBQ parameter language.
#include <string>
#include <vector>

#include "fuzz/support.h"
#include "fuzz/targets.h"
#include "pbq/foundation/atom_record.h"
#include "pbq/foundation/errors.h"
#include "pbq/front/calc_object.h"
#include "pbq/front/control.h"
#include "pbq/grid/grid_files.h"
#include "pbq/grid/grid_interp.h"
#include "pbq/grid/grid_object.h"
#include "pbq/grid/grid_record.h"

namespace qrvfuzz {

// A grid file read, then used as a grid is used: interpolated onto a small
// grid, read at a few atoms, and written back in both file forms.
int grid(const std::uint8_t* data, std::size_t size) {
  freshToolkit();
  putFile("fz.grd", data, size);
  try {
    const pbq::object_handle owner = pbq::new_grid_object();
    pbq::grid_record g{};
    const bool read = pbq::read_grid_file(owner, &g, "fz.grd") == 1;
    note("grid file", read);
    if (read && pbq::grid_point_count(g) > 0) {
      std::vector<float> values(4 * 4 * 4, 0.0f);
      pbq::grid_record small =
          pbq::make_grid_geometry(g.center_x, g.center_y, g.center_z, 4, 4, 4, g.spacing * 0.7f);
      small.val = values.data();
      if (g.val != nullptr) {
        for (int method = pbq::interp_linear_faces; method <= pbq::interp_quadratic_all; ++method)
          pbq::interpolate_grid(g, small, method);
        pbq::atom_record atoms[2]{};
        atoms[0].x = g.center_x;
        atoms[0].y = g.center_y;
        atoms[0].z = g.center_z;
        atoms[1].x = g.center_x + g.spacing * 0.3f;
        atoms[1].y = g.center_y - g.spacing * 0.6f;
        atoms[1].z = g.center_z + g.spacing * 1.2f;
        float at[2] = {0, 0};
        pbq::grid_to_atoms(owner, atoms, 2, at, g, 0, pbq::stencil_linear);
        pbq::grid_to_atoms(owner, atoms, 2, at, g, 1, pbq::stencil_quadratic);
      }
      for (int kind = pbq::grid_kind_none; kind <= pbq::grid_kind_both; ++kind)
        pbq::write_grid_file(owner, g, pbq::grid_file_binary, "fz-out.grd", kind);
      pbq::write_grid_file(owner, g, pbq::grid_file_text, "fz-out.txt", 6);
    }
  } catch (const pbq::ToolkitExit&) {
  }
  freshToolkit();
  return 0;
}

// The parameter language as a text given in memory and as a file (which
// reads CR LF line ends as one newline), parsed into a fresh Control and then
// appended to it.
int pbqparam(const std::uint8_t* data, std::size_t size) {
  freshToolkit();
  putFile("fz.pbq", data, size);
  try {
    const pbq::object_handle calc = pbq::pbq_create();
    pbq::Control control{};
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!text.empty())
      pbq::pbq_read_parameter_file(calc, text.c_str(), &control, 1, static_cast<int>(text.size()));
    pbq::pbq_read_parameter_file(calc, "fz.pbq", &control, 0, 0);
    note("parameter text", control.list.num > 0);
  } catch (const pbq::ToolkitExit&) {
  }
  freshToolkit();
  return 0;
}

}  // namespace qrvfuzz
