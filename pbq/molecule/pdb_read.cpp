// The PDB readers: one file with its CONECT bonds, many files of a file
// list into one array, and the appending reader of the list-file path that
// also collects COMPND molecule names.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/filereg.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/object.h"
#include "pbq/foundation/queues.h"
#include "pbq/molecule/pdb_lines.h"
#include "pbq/molecule/structure_read.h"
#include "pbq/molecule/text_fields.h"

namespace pbq {

namespace pdb {

namespace {

// Blocks are made with room for at least one element, so that an empty
// result is still a block of its own.
std::int64_t at_least_one(std::size_t n) { return n > 0 ? static_cast<std::int64_t>(n) : 1; }

// The name of an atom line as the single-file and appending readers take
// it: from the first non-blank character in columns 12-17, up to four
// characters but none beyond column 17, padded with blanks.
bool take_name_single(std::string_view line, atom_record& a) {
  for (std::size_t c = 12; c <= 17; ++c) {
    if (text::column(line, c) == ' ') continue;
    char name[5] = "    ";
    for (std::size_t k = 0; k < 4 && c + k <= 17; ++k) name[k] = text::column(line, c + k);
    set_atom_name(a, name);
    return true;
  }
  set_atom_name(a, "U   ");
  return false;
}

// A residue name ends before trailing blanks: "ZN" left-justified in
// columns 18-20, as the writer puts it, reads as the "ZN" that a
// right-justified field gives.
void set_residue_trimmed(atom_record& a, char res[4]) {
  for (int k = 2; k >= 0 && res[k] == ' '; --k) res[k] = '\0';
  set_atom_residue(a, res);
}

// The residue of the single-file and appending readers: from the first
// non-blank character in columns 18-20, up to three characters but none
// beyond column 20, padded with NULs.
bool take_residue_single(std::string_view line, atom_record& a) {
  for (std::size_t c = 18; c <= 20; ++c) {
    if (text::column(line, c) == ' ') continue;
    char res[4] = {0, 0, 0, 0};
    for (std::size_t k = 0; k < 3 && c + k <= 20; ++k) res[k] = text::column(line, c + k);
    set_residue_trimmed(a, res);
    return true;
  }
  set_atom_residue(a, "UNK");
  return false;
}

// The multi-file reader's rules: the name is the four characters from the
// first non-blank one in columns 12-16; the residue the three characters
// from the first non-blank one between the column after the name and
// column 20.
void take_name_and_residue_multi(std::string_view line, atom_record& a) {
  std::size_t after_name = 17;
  set_atom_name(a, "U   ");
  for (std::size_t c = 12; c <= 16; ++c) {
    if (text::column(line, c) == ' ') continue;
    char name[5] = "    ";
    for (std::size_t k = 0; k < 4; ++k) name[k] = text::column(line, c + k);
    set_atom_name(a, name);
    after_name = c + 4;
    break;
  }
  set_atom_residue(a, "UNK");
  for (std::size_t c = after_name; c <= 20; ++c) {
    if (text::column(line, c) == ' ') continue;
    char res[4] = {text::column(line, c), text::column(line, c + 1), text::column(line, c + 2), 0};
    set_residue_trimmed(a, res);
    break;
  }
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void parse_atom_line(std::string_view line, reader kind, bool with_values, atom_record& a, float& radius,
                     float& charge, file_contents& out) {
  a = atom_record{};
  a.kind = line[0] == 'A' ? atom_kind_atom : atom_kind_hetatm;

  const std::string_view serial = text::columns(line, 7, 11);
  if (!text::all_blank(serial)) {
    std::string_view s = serial;
    text::take_int(s, a.serial);
  }

  if (kind == reader::multi) {
    take_name_and_residue_multi(line, a);
  } else {
    if (!take_name_single(line, a)) ++out.nameless;
    if (!take_residue_single(line, a)) ++out.residueless;
  }

  const char chain = text::column(line, 22);
  a.chain = chain == ' ' ? 'U' : chain;

  const std::string_view resnum = text::columns(line, 23, 26);
  if (text::all_blank(resnum)) {
    a.residue_number = 1;
  } else {
    std::string_view s = resnum;
    text::take_int(s, a.residue_number);
  }

  // Coordinates, free-format in columns 27-54; an insertion code in column
  // 27 is not part of them.
  std::string xyz(text::columns(line, 27, 54));
  if (!xyz.empty() && is_letter(xyz[0])) xyz[0] = ' ';
  std::string_view s = xyz;
  if (text::take_float(s, a.x) && text::take_float(s, a.y)) text::take_float(s, a.z);

  if (with_values) {
    std::string_view v = text::columns_from(line, 55);
    if (text::take_float(v, radius)) text::take_float(v, charge);
  }
}

}  // namespace

bool read_stream(std::FILE* stream, reader kind, int read_mode, bool want_bonds, file_contents& out) {
  const bool want_ter = read_mode_wants_ter(read_mode);
  const bool with_values = read_mode_base(read_mode) == read_radii_and_charges;
  std::string line;
  int number = 0;
  while (text::read_bounded_line(stream, line, line_keep)) {
    ++number;
    const std::string_view l = line;
    if (text::starts_with(l, "ATOM") || text::starts_with(l, "HETA")) {
      atom_record a;
      float radius = 0.0f, charge = 0.0f;
      parse_atom_line(l, kind, with_values, a, radius, charge, out);
      const char* bad = !std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(a.z) ? "coordinate"
                        : with_values && !std::isfinite(radius)                           ? "radius"
                        : with_values && !std::isfinite(charge)                           ? "charge"
                                                                                          : nullptr;
      if (bad) {
        out.bad_line = number;
        out.bad_field = bad;
        return false;
      }
      out.atoms.push_back(a);
      if (with_values) {
        out.radii.push_back(radius);
        out.charges.push_back(charge);
      }
    } else if (want_ter && text::starts_with(l, "TER")) {
      out.atoms.push_back(make_ter_record());
      if (with_values) {
        out.radii.push_back(0.0f);
        out.charges.push_back(0.0f);
      }
    } else if (want_bonds && kind == reader::single && text::starts_with(l, "CON")) {
      int pairs[8];
      int n = 0;
      parse_conect_record(l, pairs, &n);
      out.conect.insert(out.conect.end(), pairs, pairs + 2 * n);
    } else if (kind == reader::appending && text::starts_with(l, "COMP")) {
      // The names are kept NUL-separated, so a NUL in the line ends one.
      std::string_view name = text::columns_from(l, 7);
      name = name.substr(0, name.find('\0'));
      std::size_t b = 0;
      while (b < name.size() && name[b] == ' ') ++b;
      out.compnd.emplace_back(name.substr(b));
    }
  }
  return std::ferror(stream) == 0;
}

void log_unreadable(int owner, const char* path, const file_contents& c) {
  if (c.bad_field)
    object_log(owner, "Cannot read file %s: the %s on line %d is not a finite number\n", path, c.bad_field,
               c.bad_line);
  else
    object_log(owner, "Cannot read file %s\n", path);
}

void log_defaults(int owner, const file_contents& c) {
  if (c.nameless == 1)
    object_log(owner, "NB: One atom had no name field and so was given the name U by default\n");
  else if (c.nameless > 1)
    object_log(owner, "NB: %d atoms had no name fields and so were given the name U by default\n",
               c.nameless);
  if (c.residueless == 1)
    object_log(owner,
               "NB: One atom had no residue name field and so was given the name UNK by "
               "default\n");
  else if (c.residueless > 1)
    object_log(owner,
               "NB: %d atoms had no residue name fields and so were given the name UNK by "
               "default\n",
               c.residueless);
}

// Opens a file for reading through the registry and closes it at the end of
// the scope, unless some caller held it open already.
shared_reader::shared_reader(const char* path, const char* mode)
    : was_open_(path && is_file_open(path) == 1),
      stream_(path && *path ? open_file_shared(path, mode) : nullptr) {}

shared_reader::~shared_reader() {
  if (stream_ && !was_open_) close_file_pointer(stream_);
}

}  // namespace pdb

using pdb::at_least_one;

int parse_conect_record(std::string_view line, int* bonds, int* pair_count) {
  int first = 0;
  {
    std::string_view f = text::columns(line, 7, 11);
    if (text::all_blank(f) || !text::take_int(f, first) || !text::all_blank(f) || first == 0) return 1;
  }
  for (std::size_t c = 12; c + 4 <= 31; c += 5) {
    std::string_view f = text::columns(line, c, c + 4);
    int partner = 0;
    if (text::all_blank(f) || !text::take_int(f, partner) || !text::all_blank(f) || partner == 0) break;
    bonds[2 * *pair_count] = first;
    bonds[2 * *pair_count + 1] = partner;
    ++*pair_count;
  }
  return 1;
}

int parse_conect_record(const char* line, int* bonds, int* pair_count) {
  return parse_conect_record(std::string_view(line ? line : ""), bonds, pair_count);
}

int read_pdb_full(int owner, const char* path, int read_mode, atom_record** atoms, int* count, float** radii,
                  float** charges, int want_bonds, int** bonds, int* bond_pair_count) {
  pdb::file_contents c;
  {
    pdb::shared_reader file(path);
    if (!file.stream()) {
      object_log(owner, "Cannot open file %s\n", path ? path : "");
      return 0;
    }
    if (!pdb::read_stream(file.stream(), pdb::reader::single, read_mode, want_bonds != 0, c)) {
      pdb::log_unreadable(owner, path, c);
      return 0;
    }
  }
  const std::size_t n = c.atoms.size();
  atom_record* a = malloc_Z_of<atom_record>(owner, malloc_plain, at_least_one(n), nullptr, "atoms");
  std::copy(c.atoms.begin(), c.atoms.end(), a);
  *atoms = a;
  *count = static_cast<int>(n);

  const int base = read_mode_base(read_mode);
  if (base == read_radii_and_charges) {
    float* r = malloc_Z_of<float>(owner, malloc_plain, at_least_one(n), nullptr, "radii");
    float* q = malloc_Z_of<float>(owner, malloc_plain, at_least_one(n), nullptr, "charge");
    std::copy(c.radii.begin(), c.radii.end(), r);
    std::copy(c.charges.begin(), c.charges.end(), q);
    *radii = r;
    *charges = q;
  } else if (base == read_zeroed_arrays) {
    if (*radii) free_Z(owner, *radii);
    if (*charges) free_Z(owner, *charges);
    *radii = malloc_Z_of<float>(owner, malloc_zeroed, at_least_one(n), nullptr, "radii");
    *charges = malloc_Z_of<float>(owner, malloc_zeroed, at_least_one(n), nullptr, "charge");
  }

  if (want_bonds) {
    // CONECT lines name atoms by serial; TER lines and gaps use serials up,
    // so the serials are mapped to the positions of the atom lines.
    std::unordered_map<int, int> position;
    for (std::size_t i = 0; i < n; ++i)
      if (c.atoms[i].kind != atom_kind_ter && c.atoms[i].serial != 0)
        position.try_emplace(c.atoms[i].serial, static_cast<int>(i) + 1);
    std::vector<int> mapped;
    int dropped = 0;
    for (std::size_t p = 0; p + 1 < c.conect.size(); p += 2) {
      const auto a1 = position.find(c.conect[p]);
      const auto a2 = position.find(c.conect[p + 1]);
      if (a1 == position.end() || a2 == position.end()) {
        ++dropped;
        continue;
      }
      mapped.push_back(a1->second);
      mapped.push_back(a2->second);
    }
    if (dropped > 0)
      report_warning("%d CONECT pairs of %s name atoms not in the file and were dropped\n", dropped, path);
    int* b = malloc_Z_of<int>(owner, malloc_plain, at_least_one(mapped.size()), nullptr, "bonds");
    std::copy(mapped.begin(), mapped.end(), b);
    *bonds = b;
    *bond_pair_count = static_cast<int>(mapped.size() / 2);
  }
  pdb::log_defaults(owner, c);
  return 1;
}

int read_pdb(int owner, const char* path, int read_mode, atom_record** atoms, int* count, float** radii,
             float** charges) {
  return read_pdb_full(owner, path, read_mode, atoms, count, radii, charges, 0, nullptr, nullptr);
}

int read_pdbs(int owner, int file_count, const char* names, const int* offsets, int read_mode,
              atom_record** atoms, int* total, int* counts, float** radii, float** charges) {
  toolkit_print("in read_pdbs type is %d\n", read_mode_base(read_mode));
  pdb::file_contents all;
  for (int f = 0; f < file_count; ++f) {
    const char* name = names + offsets[f];
    bool opened = false;
    {
      pdb::shared_reader file(name);
      if (!file.stream()) {
        object_log(owner, "Cannot open file %s|\n", name);
      } else {
        opened = true;
        // A file that stops at a value that is not finite adds none of its
        // atoms, like a file that cannot be opened.
        pdb::file_contents one;
        if (pdb::read_stream(file.stream(), pdb::reader::multi, read_mode, false, one) || !one.bad_field) {
          all.atoms.insert(all.atoms.end(), one.atoms.begin(), one.atoms.end());
          all.radii.insert(all.radii.end(), one.radii.begin(), one.radii.end());
          all.charges.insert(all.charges.end(), one.charges.begin(), one.charges.end());
        } else {
          pdb::log_unreadable(owner, name, one);
        }
      }
    }
    counts[f] = static_cast<int>(all.atoms.size());
    if (opened && f > 0 && counts[f] == counts[f - 1])
      object_log(owner, "WARNING: no atoms read from file %s\n", name);
  }
  const std::size_t n = all.atoms.size();
  atom_record* a = malloc_Z_of<atom_record>(owner, malloc_plain, at_least_one(n), nullptr, "atoms");
  std::copy(all.atoms.begin(), all.atoms.end(), a);
  *atoms = a;
  *total = static_cast<int>(n);
  const int base = read_mode_base(read_mode);
  if (base == read_radii_and_charges || base == read_zeroed_arrays) {
    float* r = malloc_Z_of<float>(owner, malloc_zeroed, at_least_one(n), nullptr, "radii");
    float* q = malloc_Z_of<float>(owner, malloc_zeroed, at_least_one(n), nullptr, "charge");
    if (base == read_radii_and_charges) {
      std::copy(all.radii.begin(), all.radii.end(), r);
      std::copy(all.charges.begin(), all.charges.end(), q);
    }
    *radii = r;
    *charges = q;
  }
  return 1;
}

int read_pdb_atoms(int owner, const char* path, int read_mode, atom_record** atoms, int* total,
                   int previous_total, char** names, int* name_count, int* names_length, float** radii,
                   float** charges) {
  // Only radii and charges from the file are kept; mode 2 reads as mode 0.
  int mode = read_mode_base(read_mode) == read_radii_and_charges ? read_radii_and_charges : read_records_only;
  if (read_mode_wants_ter(read_mode)) mode = ~mode;
  pdb::file_contents c;
  {
    pdb::shared_reader file(path);
    if (!file.stream()) {
      object_log(owner, "Cannot open file %s\n", path ? path : "");
      return 0;
    }
    if (!pdb::read_stream(file.stream(), pdb::reader::appending, mode, false, c)) {
      pdb::log_unreadable(owner, path, c);
      return 0;
    }
  }
  const std::size_t prev = previous_total > 0 ? static_cast<std::size_t>(previous_total) : 0;
  const std::size_t n = c.atoms.size();
  atom_record* a =
      malloc_Z_of<atom_record>(owner, malloc_resize, at_least_one(prev + n), *atoms, "pdb_atoms");
  std::copy(c.atoms.begin(), c.atoms.end(), a + prev);
  *atoms = a;
  if (read_mode_base(mode) == read_radii_and_charges) {
    float* r = malloc_Z_of<float>(owner, malloc_resize, at_least_one(prev + n), *radii, "pdb_radii");
    float* q = malloc_Z_of<float>(owner, malloc_resize, at_least_one(prev + n), *charges, "pdb_charge");
    std::copy(c.radii.begin(), c.radii.end(), r + prev);
    std::copy(c.charges.begin(), c.charges.end(), q + prev);
    *radii = r;
    *charges = q;
  }
  std::size_t bytes = 0;
  for (const std::string& s : c.compnd) bytes += s.size() + 1;
  if (bytes > 0) {
    const std::size_t have = *names_length > 0 ? static_cast<std::size_t>(*names_length) : 0;
    char* block =
        malloc_Z_of<char>(owner, malloc_resize, static_cast<std::int64_t>(have + bytes), *names, "mol_names");
    char* at = block + have;
    for (const std::string& s : c.compnd) {
      std::memcpy(at, s.c_str(), s.size() + 1);
      at += s.size() + 1;
    }
    *names = block;
    *names_length = static_cast<int>(have + bytes);
  }
  *name_count = static_cast<int>(c.compnd.size());
  *total = static_cast<int>(prev + n);
  pdb::log_defaults(owner, c);
  return 1;
}

}  // namespace pbq
