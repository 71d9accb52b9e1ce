// PDB-style atom files and molecules written as them.
//
// Each record gives one line (columns from 1):
//   1-4 "ATOM"; 7-11 serial mod 100000 (blank for 0); 14-17 name;
//   18-20 residue; 22 chain; 24-26 residue number mod 1000 (blank for 0);
//   31-54 x, y, z "%8.3f"; then by mode either nothing, or "%6.2f" in 55-60
//   and "%6.3f" in 62-67, or "%10.5f" in 56-65 and 67-76.
// The readers take the name from column 12 on, the coordinates from column
// 27 on and the radius and charge from column 55 on, so what is written
// reads back.
#include "pbq/molecule/structure_write.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/filereg.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/queues.h"
#include "pbq/molecule/atom_utils.h"
#include "pbq/molecule/molecule.h"
#include "pbq/molecule/scoped_block.h"

namespace pbq {
namespace {

// Room for the widest line: 30 fixed columns, three coordinates and two
// values as wide as their formats can print a float.
constexpr std::size_t line_room = 30 + 3 * 48 + 2 * 48 + 8;

// Writes `n` characters of `text` right-aligned so that they end in the
// 1-based column `last` (from column 1 at most).
void put_right(char* line, std::size_t last, const char* text, int n) {
  const std::size_t len = n > 0 ? static_cast<std::size_t>(n) : 0;
  const std::size_t first = len >= last ? 1 : last - len + 1;
  std::memcpy(line + first - 1, text, len < last ? len : last);
}

// One atom line into `line` (at least line_room bytes), ended by its
// newline; returns its length.
std::size_t atom_line(char* line, const atom_record& a, int base_mode, float first, float second) {
  std::memset(line, ' ', 30);
  std::memcpy(line, "ATOM", 4);
  char buf[16];
  if (a.serial != 0) put_right(line, 11, buf, std::snprintf(buf, sizeof buf, "%5d", a.serial % 100000));
  for (std::size_t k = 0; k < 4 && a.name[k] != '\0'; ++k) line[13 + k] = a.name[k];
  for (std::size_t k = 0; k < 3 && a.residue[k] != '\0'; ++k) line[17 + k] = a.residue[k];
  if (a.chain != '\0') line[21] = a.chain;
  if (a.residue_number != 0)
    put_right(line, 26, buf, std::snprintf(buf, sizeof buf, "%3d", a.residue_number % 1000));
  std::size_t at = 30;
  const auto append = [&](int n) { at += n > 0 ? static_cast<std::size_t>(n) : 0; };
  append(std::snprintf(line + at, line_room - at, "%8.3f%8.3f%8.3f", static_cast<double>(a.x),
                       static_cast<double>(a.y), static_cast<double>(a.z)));
  if (base_mode == pdb_write_radius_charge)
    append(std::snprintf(line + at, line_room - at, "%6.2f %6.3f", static_cast<double>(first),
                         static_cast<double>(second)));
  else if (base_mode == pdb_write_two_values)
    append(std::snprintf(line + at, line_room - at, " %10.5f %10.5f", static_cast<double>(first),
                         static_cast<double>(second)));
  if (at > line_room - 2) at = line_room - 2;
  line[at++] = '\n';
  return at;
}

}  // namespace

int write_pdb_atoms(const char* path, int mode, const atom_record* atoms, int count,
                    const float* first_values, const float* second_values) {
  const bool was_open = path && is_file_open(path) == 1;
  std::FILE* f = path && *path ? open_file_shared(path, "w") : nullptr;
  if (!f) {
    toolkit_print("Cannot open file %s\n", path ? path : "");
    return 0;
  }
  const bool grasp_atoms = mode < 0;
  const int base = grasp_atoms ? ~mode : mode;
  if (grasp_atoms)
    std::fputs("GRASP ATOM FILE\n", f);
  else if (base != pdb_write_plain)
    std::fputs("GRASP PDB FILE\n", f);
  if (base != pdb_write_plain) std::fputs("FORMAT NUMBER=1\n", f);
  for (int i = 0; i < count; ++i) {
    const float v1 = first_values ? first_values[i] : 0.0f;
    const float v2 = second_values ? second_values[i] : 0.0f;
    char line[line_room];
    std::fwrite(line, 1, atom_line(line, atoms[i], base, v1, v2), f);
  }
  std::fputs("TER\n", f);
  const bool ok = std::fflush(f) == 0 && std::ferror(f) == 0;
  if (!was_open) close_file_pointer(f);
  return ok ? 1 : 0;
}

int write_molecule_file(const char* path, const char* type_name, int molecule) {
  int n = 0;
  if (km_get_molecule_atom_count(&n, molecule) != 1) return 0;
  if (!path || !*path) {
    report_error("file name length\n");
    return 0;
  }
  const std::string_view type = type_name ? type_name : "";
  const bool plain = type == "pdb" || type == "PDB";
  const bool delphi = type == "delphi_pdb" || type == "DELPHI_PDB";
  if (!plain && !delphi) return 0;
  const std::int64_t room = n > 0 ? n : 1;
  scoped_block<atom_record> atoms(molecule, room, "atoms");
  molecule_to_atom_array(molecule, atoms.get());
  if (plain) return write_pdb_atoms(path, pdb_write_plain, atoms.get(), n, nullptr, nullptr);
  float* radii = malloc_Z_of<float>(molecule, malloc_zeroed, room, nullptr, "radii");
  float* charges = malloc_Z_of<float>(molecule, malloc_zeroed, room, nullptr, "charge");
  if (km_has_molecule_radii(molecule) == 1) km_get_molecule_radii(radii, molecule);
  if (km_has_molecule_charges(molecule) == 1) km_get_molecule_charges(charges, molecule);
  const int result = write_pdb_atoms(path, pdb_write_radius_charge, atoms.get(), n, radii, charges);
  free_Z(molecule, radii);
  free_Z(molecule, charges);
  return result;
}

}  // namespace pbq
