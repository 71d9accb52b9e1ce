// The mol2 readers (one file, or every file of a file list into one array)
// and the radius of an atom from its name.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/filereg.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/object.h"
#include "pbq/foundation/queues.h"
#include "pbq/foundation/util.h"
#include "pbq/molecule/structure_read.h"
#include "pbq/molecule/text_fields.h"

namespace pbq {
namespace {

struct element_radius_entry {
  const char* name;
  float radius;
};

// Searched in this order; the second "F" is never reached.
constexpr element_radius_entry name_radii[] = {
    {"H", 1.0f},  {"C", 1.7f},  {"N", 1.65f}, {"O", 1.6f},  {"F", 1.2f},   {"S", 1.9f},   {"P", 1.9f},
    {"F", 1.3f},  {"CL", 1.9f}, {"SI", 1.6f}, {"MN", 1.2f}, {"CU", 1.25f}, {"ZN", 1.34f}, {"LI", 1.1f},
    {"BE", 1.1f}, {"B", 1.7f},  {"NA", 1.2f}, {"MG", 1.2f}, {"AL", 1.3f},  {"X", 2.0f},
};

std::int64_t at_least_one(std::size_t n) { return n > 0 ? static_cast<std::int64_t>(n) : 1; }

// Lines of a mol2 file as the readers see them: empty lines and "#" lines
// are skipped, and one line can be put back.
class mol2_lines {
 public:
  explicit mol2_lines(std::FILE* f) : f_(f) {}
  bool next(std::string& line) {
    if (held_) {
      held_ = false;
      line = std::move(back_);
      return true;
    }
    while (read_line(line, f_) == 1) {
      ++number_;
      if (!line.empty() && line[0] != '#') return true;
    }
    return false;
  }
  // The 1-based number in the file of the line last read.
  int number() const { return number_; }
  void put_back(std::string line) {
    back_ = std::move(line);
    held_ = true;
  }

 private:
  std::FILE* f_;
  std::string back_;
  bool held_ = false;
  int number_ = 0;
};

struct mol2_reading {
  mol2_reading(bool single, bool ter) : single_file(single), want_ter(ter) {}
  bool single_file;   // the single-file reader: chain "A" and "PROTEIN" mode
  bool want_ter;      // a TER record before every molecule after the first
  int molecules = 0;  // molecule headers seen while TER records are wanted
  std::vector<atom_record> atoms;
  std::vector<float> charges;
  // The line of an atom whose coordinates or charge are not finite in
  // single precision ("nan", "inf", 1e39); reading stops there.
  int bad_line = 0;
  const char* bad_field = nullptr;
};

bool finite_float(double v) { return std::isfinite(v) && std::fabs(v) <= std::numeric_limits<float>::max(); }

// Fills a record from one atom line, "id name x y z type subst_id
// subst_name charge"; reading stops at the first field that is missing or
// not a number, and what was not read keeps its cleared value.
// A coordinate or the charge that is not finite in single precision comes
// back as NaN (in x, or in the charge).
void parse_atom_line(const std::string& line, int position, bool protein, char chain, atom_record& a,
                     float& charge) {
  a = atom_record{};
  a.serial = position;
  a.chain = chain;
  const std::vector<std::string_view> t = text::tokens(line);
  std::string_view atom_name, type, subst_id, subst_name;
  double xyz[3] = {0, 0, 0};
  std::size_t k = 0;
  const auto word = [&](std::string_view& out) {
    if (k >= t.size()) return false;
    out = t[k++];
    return true;
  };
  const auto number = [&](auto& out) {
    if (k >= t.size()) return false;
    std::string_view v = t[k];
    if constexpr (std::is_same_v<std::decay_t<decltype(out)>, int>) {
      if (!text::take_int(v, out)) return false;
    } else {
      if (!text::take_double(v, out)) return false;
    }
    ++k;
    return true;
  };
  int id = 0;
  double q = 0.0;
  if (number(id) && word(atom_name) && number(xyz[0]) && number(xyz[1]) && number(xyz[2]) && word(type) &&
      word(subst_id) && word(subst_name) && number(q))
    charge = finite_float(q) ? static_cast<float>(q) : std::numeric_limits<float>::quiet_NaN();
  for (double v : xyz)
    if (!finite_float(v)) {
      a.x = std::numeric_limits<float>::quiet_NaN();
      return;
    }
  a.x = static_cast<float>(xyz[0]);
  a.y = static_cast<float>(xyz[1]);
  a.z = static_cast<float>(xyz[2]);

  char name[5] = "    ";
  if (protein) {
    for (std::size_t k = 0; k < 4 && k < atom_name.size(); ++k) name[k] = atom_name[k];
    set_atom_name(a, name);
    if (subst_name.empty()) {
      set_atom_residue(a, "UNK");
    } else {
      char res[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < 3 && k < subst_name.size(); ++k) res[k] = subst_name[k];
      set_atom_residue(a, res);
    }
    if (subst_id.empty()) {
      a.residue_number = 1;
    } else {
      std::string_view v = subst_id;
      text::take_int(v, a.residue_number);
    }
  } else {
    const std::string_view element = type.substr(0, type.find('.'));
    for (std::size_t k = 0; k < 4 && k < element.size(); ++k) name[k] = element[k];
    set_atom_name(a, name);
    set_atom_residue(a, "UNK");
    a.residue_number = 1;
  }
}

void read_mol2_stream(std::FILE* f, mol2_reading& r) {
  mol2_lines lines(f);
  std::string line;
  bool protein = false;
  int announced = 0;  // atom count of the molecule being read
  const char chain = r.single_file ? 'A' : 'U';
  while (lines.next(line)) {
    if (r.single_file && text::starts_with(line, "PROTEIN")) {
      protein = true;
    } else if (text::starts_with(line, "@<TRIPOS>MOLECULE") || text::starts_with(line, "@MOLECULE")) {
      announced = 0;
      std::string skip;
      if (!lines.next(skip)) break;  // molecule name
      std::string counts;
      if (!lines.next(counts)) break;
      std::string_view c = counts;
      int n = 0;
      announced = text::take_int(c, n) && n > 0 ? n : 0;
      if (!lines.next(skip) || !lines.next(skip)) break;  // molecule and charge types
      if (r.want_ter && r.molecules++ > 0) {
        r.atoms.push_back(make_ter_record());
        r.charges.push_back(0.0f);
      }
    } else if ((text::starts_with(line, "@<TRIPOS>ATOM") || text::starts_with(line, "@ATOM")) &&
               announced > 0) {
      // The announced number of atom lines, but no further than the next
      // section or the end of the file.
      for (int i = 1; i <= announced; ++i) {
        std::string atom_line;
        if (!lines.next(atom_line)) break;
        if (atom_line[0] == '@') {
          lines.put_back(std::move(atom_line));
          break;
        }
        atom_record a;
        float q = 0.0f;
        parse_atom_line(atom_line, i, protein, chain, a, q);
        const char* bad = std::isnan(a.x) ? "coordinate" : std::isnan(q) ? "charge" : nullptr;
        if (bad) {
          r.bad_line = lines.number();
          r.bad_field = bad;
          return;
        }
        r.atoms.push_back(a);
        r.charges.push_back(q);
      }
      announced = 0;
    }
  }
}

void report_unreadable(const char* path, const mol2_reading& r) {
  if (r.bad_field)
    toolkit_print("Cannot read file %s: the %s on line %d is not a finite number\n", path, r.bad_field,
                  r.bad_line);
  else
    toolkit_print("Cannot read file %s\n", path);
}

// Hands out the records and, by read mode, the charges and radii.
void hand_out(int owner, int read_mode, mol2_reading& r, atom_record** atoms, float** charges,
              float** radii) {
  const std::size_t n = r.atoms.size();
  atom_record* a = malloc_Z_of<atom_record>(owner, malloc_plain, at_least_one(n), nullptr, "atoms");
  std::copy(r.atoms.begin(), r.atoms.end(), a);
  *atoms = a;
  const int base = read_mode_base(read_mode);
  if (base != read_radii_and_charges && base != read_zeroed_arrays) return;
  float* q = malloc_Z_of<float>(owner, malloc_zeroed, at_least_one(n), nullptr, "charge");
  float* rad = malloc_Z_of<float>(owner, malloc_zeroed, at_least_one(n), nullptr, "radii");
  if (base == read_radii_and_charges) {
    std::copy(r.charges.begin(), r.charges.end(), q);
    for (std::size_t i = 0; i < n; ++i)
      if (!is_ter_record(r.atoms[i])) radius_by_atom_name(owner, r.atoms[i].name, &rad[i]);
  }
  *charges = q;
  *radii = rad;
}

}  // namespace

int radius_by_atom_name(int owner, const char* atom_name, float* radius) {
  const std::string given = atom_name ? atom_name : "";
  std::size_t b = 0;
  while (b < given.size() && given[b] == ' ') ++b;
  std::size_t e = b;
  while (e < given.size() && given[e] != ' ') ++e;
  std::string word = given.substr(b, e - b);
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (std::size_t length = given.size(); length >= 1; --length) {
    const std::string cut = word.substr(0, length);
    if (cut.empty()) break;
    for (std::size_t k = 0; k < std::size(name_radii); ++k) {
      if (cut == name_radii[k].name) {
        *radius = name_radii[k].radius;
        return static_cast<int>(k) + 1;
      }
    }
  }
  object_log(owner, "WARNING: no match for atom name %-6s (default radius 2.0A assigned\n", given.c_str());
  *radius = 2.0f;
  return 0;
}

int read_mol2_file(int owner, const char* path, int read_mode, atom_record** atoms, int* count,
                   float** charges, float** radii) {
  std::FILE* f = path && *path ? open_regular_file(path, "r") : nullptr;
  if (!f) {
    toolkit_print("Cannot open file %s\n", path ? path : "");
    return 0;
  }
  mol2_reading r{true, read_mode_wants_ter(read_mode)};
  read_mol2_stream(f, r);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed || r.bad_field) {
    report_unreadable(path, r);
    return 0;
  }
  if (r.atoms.empty()) report_warning("no atoms found from reading mol2 file %s\n", path);
  hand_out(owner, read_mode, r, atoms, charges, radii);
  *count = static_cast<int>(r.atoms.size());
  return 1;
}

int read_mol2_files(int owner, int file_count, const char* names, const int* offsets, int read_mode,
                    atom_record** atoms, int* total, int* counts, float** charges, float** radii) {
  const bool want_ter = read_mode_wants_ter(read_mode);
  toolkit_print("type is %d\n", read_mode);
  toolkit_print("multmol is %d\n", want_ter ? 1 : 0);
  mol2_reading r{false, want_ter};
  for (int i = 0; i < file_count; ++i) {
    const char* name = names + offsets[i];
    std::FILE* f = *name ? open_regular_file(name, "r") : nullptr;
    if (!f) {
      toolkit_print("Cannot open file %s\n", name);
      return 0;
    }
    read_mol2_stream(f, r);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed || r.bad_field) {
      report_unreadable(name, r);
      return 0;
    }
    counts[i] = static_cast<int>(r.atoms.size());
  }
  hand_out(owner, read_mode, r, atoms, charges, radii);
  *total = static_cast<int>(r.atoms.size());
  return 1;
}

}  // namespace pbq
