// File lists, list files of molecule files, the split of a concatenated
// record array into molecules, and the one-file molecule reader.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/list.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/object.h"
#include "pbq/foundation/queues.h"
#include "pbq/molecule/atom_utils.h"
#include "pbq/molecule/molecule.h"
#include "pbq/molecule/pdb_lines.h"
#include "pbq/molecule/structure_read.h"
#include "pbq/molecule/text_fields.h"

namespace pbq {
namespace {

// Longest name a file list keeps; no file system opens a longer one.
constexpr std::size_t list_line_keep = 4096;

// A generated molecule name: the base cut to 190 characters with "_" and
// the number inserted before its last ".", or at its end.
std::string numbered_name(const std::string& base, int number) {
  // "lig.pdb" with 2 gives "lig_2.pdb", and "lig" gives "lig_2". The cut comes first, so a very
  // long name can lose its extension and then takes the number at its end.
  std::string cut = base.substr(0, 190);
  const std::size_t dot = cut.rfind('.');
  const std::size_t at = dot == std::string::npos ? cut.size() : dot;
  std::string name = cut.substr(0, at);
  name += '_';
  name += std::to_string(number);
  name += cut.substr(at);
  return name;
}

// Stores one stretch of records as a new molecule and adds it to the list.
bool add_molecule(int list, const atom_record* atoms, const float* charges, const float* radii, int count,
                  const std::string& name) {
  // Each step runs only if the one before succeeded. Null radii or charges are passed over, not
  // treated as a failure. Until list_add succeeds the molecule belongs to this function, which
  // frees it on any failure.
  const int m = km_create_molecule();
  bool ok = atom_array_to_molecule(m, atoms, count) == 1;
  if (ok && radii) ok = km_set_molecule_radii(radii, m) == 1;
  if (ok && charges) ok = km_set_molecule_charges(charges, m) == 1;
  if (ok) ok = km_set_molecule_file_name(name.c_str(), m) == 1;
  if (ok) ok = list_add(m, list) == 1;
  if (!ok) km_free_molecule(m);
  return ok;
}

// Read mode of a list-file type name.
int list_read_mode(std::string_view type) {
  // The pdb types use complemented modes and the mol2 types plain ones. read_molecule_list_file
  // later compares with the complemented value, so the two places must change together.
  if (type == "pdb") return ~read_records_only;
  if (type == "delphi_pdb") return ~read_radii_and_charges;
  if (type == "mol2") return read_radii_and_charges;
  if (type == "mol2_charge") return read_zeroed_arrays;
  return read_records_only;
}

}  // namespace

// Packs the names into one block, each with its terminator, plus count + 1 offsets: "a.pdb" and
// "b.pdb" give offsets 0, 6 and 12. The last offset is the total size, so the difference of two
// neighbours is a name's length with its terminator. On success both blocks belong to the caller,
// who frees them under the same owner; on failure *list is untouched.
int read_file_list(int owner, const char* path, file_list* list) {
  std::string names;
  std::vector<std::int32_t> offsets{0};
  {
    pdb::shared_reader file(path);
    if (!file.stream()) {
      object_log(owner, "Cannot open file %s\n", path ? path : "");
      return 0;
    }
    std::string line;
    while (text::read_bounded_line(file.stream(), line, list_line_keep)) {
      const std::size_t first = line.find_first_not_of(' ');
      if (first != std::string::npos && line[first] == '!') continue;
      // Blanks directly after an "=" are dropped.
      std::string name;
      // "in= a.pdb" becomes "in=a.pdb"; blanks anywhere else stay part of the name.
      for (std::size_t i = 0; i < line.size(); ++i) {
        name.push_back(line[i]);
        if (line[i] == '=')
          while (i + 1 < line.size() && line[i + 1] == ' ') ++i;
      }
      names.append(name);
      names.push_back('\0');
      offsets.push_back(static_cast<std::int32_t>(names.size()));
    }
    // The loop also ends on a read error, which would otherwise pass for the end of a shorter
    // list.
    if (std::ferror(file.stream())) {
      object_log(owner, "Cannot read file %s\n", path);
      return 0;
    }
  }
  const std::int64_t count = static_cast<std::int64_t>(offsets.size()) - 1;
  std::int32_t* pos = malloc_Z_of<std::int32_t>(owner, malloc_plain, count + 1, nullptr, "file_list.pos");
  std::copy(offsets.begin(), offsets.end(), pos);
  // At least one byte is asked for, so a list without entries still has a block.
  char* block = malloc_Z_of<char>(owner, malloc_zeroed,
                                  std::max<std::int64_t>(1, static_cast<std::int64_t>(names.size())), nullptr,
                                  "file_list.file");
  std::memcpy(block, names.data(), names.size());
  *list = file_list{static_cast<std::int32_t>(count), block, pos};
  return 1;
}

// Cuts the array at its TER records and adds each non-empty stretch as one molecule. Charges and
// radii run parallel to the atoms, with a slot for every TER record too, so one index serves all
// three. Molecules added before a failure stay in the list.
int extract_molecules_from_pdb_array(int list, const atom_record* atoms, const float* charges,
                                     const float* radii, const char* names, int extra_names, int atom_count,
                                     std::size_t names_bytes) {
  if (atom_count <= 0) {
    report_warning("no atoms sent to extract_molecules_from_pdb_array\n");
    return 0;
  }
  // Names: the one given, then the next `extra_names` of the block (no
  // further than its end), then numbered forms of the last one taken.
  const char* at = names ? names : "";
  std::size_t left = names ? names_bytes : 0;
  std::string current(at, strnlen(at, left));
  int made = 0;
  // With "lig.pdb" and no extra names, the second molecule gets 1 - 0 + 1 = 2, hence "lig_2.pdb",
  // and the third "lig_3.pdb". The number is put on a copy, so current stays the plain base and
  // suffixes do not pile up.
  const auto next_name = [&]() -> std::string {
    if (made == 0) return current;
    if (made <= extra_names) {
      const std::size_t used = current.size() + 1;
      if (used < left) {
        at += used;
        left -= used;
        current.assign(at, strnlen(at, left));
        return current;
      }
      // Lowering the count to the names really taken makes the numbering start at 2 here as well.
      extra_names = made - 1;  // the block holds no more names
    }
    return numbered_name(current, made - extra_names + 1);
  };
  const auto emit = [&](int begin, int end) {
    const std::string name = next_name();
    const bool ok = add_molecule(list, atoms + begin, charges ? charges + begin : nullptr,
                                 radii ? radii + begin : nullptr, end - begin, name);
    ++made;
    return ok;
  };
  // Starting at -1 lets the first stretch begin at index 0 by the same rule as the later ones.
  int last_ter = -1;
  for (int i = 0; i < atom_count; ++i) {
    if (!is_ter_record(atoms[i])) continue;
    // Leading or repeated TER records enclose nothing and make no molecule: atom, atom, TER, TER,
    // atom yields the stretches 0 to 2 and 4 to 5, ends excluded.
    if (i > last_ter + 1 && !emit(last_ter + 1, i)) return 0;
    last_ter = i;
  }
  if (last_ter + 1 < atom_count && !emit(last_ter + 1, atom_count)) return 0;
  return 1;
}

// Reads all listed files into one array, then splits it file by file. A list without entries
// returns 1 and adds nothing; an entry without atoms makes the whole call fail.
int read_molecule_list_file(const char* path, const char* type_name, int list) {
  const std::string_view type = type_name ? type_name : "";
  const int mode = list_read_mode(type);
  file_list files{};
  if (read_file_list(list, path, &files) != 1) {
    report_warning("list file not read properly/existing\n");
    return 0;
  }
  const int n = files.count;
  alist_entry* alist = malloc_Z_of<alist_entry>(list, malloc_zeroed, std::max(n, 1), nullptr, "alist");
  int* nlist = malloc_Z_of<int>(list, malloc_zeroed, std::max(n, 1), nullptr, "nlist");
  atom_record* atoms = nullptr;
  float* radii = nullptr;
  float* charges = nullptr;
  char* mol_names = nullptr;
  int names_length = 0;
  // Every return from here on goes through this, so the temporary blocks are released on success
  // and failure alike. The pointers start null, and those not yet set are skipped.
  const auto finish = [&](int result) {
    for (void* p : {static_cast<void*>(files.names), static_cast<void*>(files.offsets),
                    static_cast<void*>(alist), static_cast<void*>(nlist), static_cast<void*>(atoms),
                    static_cast<void*>(radii), static_cast<void*>(charges), static_cast<void*>(mol_names)})
      if (p) free_Z(list, p);
    return result;
  };

  bool with_values = false;
  if (type == "mol2" || type == "mol2_charge") {
    int total = 0;
    if (read_mol2_files(list, n, files.names, files.offsets, mode, &atoms, &total, alist, &charges, &radii) !=
        1)
      return finish(0);
    with_values = true;
  } else {
    int total = 0;
    for (int f = 0; f < n; ++f) {
      const int previous = total;
      if (read_pdb_atoms(list, files.names + files.offsets[f], mode, &atoms, &total, previous, &mol_names,
                         &nlist[f], &names_length, &radii, &charges) != 1)
        return finish(0);
      // Stores the running total, not the file's own count: files of 10 and 5 records give 10 and
      // 15, so the second covers 10 up to 15. read_mol2_files fills its counts the same way.
      alist[f] = total;
    }
    with_values = mode == ~read_radii_and_charges;
  }

  int start = 0;
  std::size_t name_at = 0;
  for (int f = 0; f < n; ++f) {
    const int end = alist[f];
    const float* q = with_values && charges ? charges + start : nullptr;
    const float* r = with_values && radii ? radii + start : nullptr;
    int ok;
    if (nlist[f] > 0 && mol_names) {
      // Names of all files lie in one block; name_at marks where this file's begin, and the rest
      // of the block is the limit for reading them.
      const std::size_t bytes = static_cast<std::size_t>(names_length) - name_at;
      ok = extract_molecules_from_pdb_array(list, atoms ? atoms + start : nullptr, q, r, mol_names + name_at,
                                            nlist[f] - 1, end - start, bytes);
      // Steps over all names of this file, however many the split used, so the next file starts at
      // its own first name.
      for (int k = 0; k < nlist[f] && name_at < static_cast<std::size_t>(names_length); ++k)
        name_at += strnlen(mol_names + name_at, names_length - name_at) + 1;
    } else {
      // Without names from the file, its path names the first molecule and numbered forms of it
      // name the others.
      ok = extract_molecules_from_pdb_array(
          list, atoms ? atoms + start : nullptr, q, r, files.names + files.offsets[f], 0, end - start,
          static_cast<std::size_t>(files.offsets[f + 1] - files.offsets[f]));
    }
    if (ok != 1) {
      toolkit_print("could not extract molecules from pdb array!\n");
      return finish(0);
    }
    start = end;
  }
  return finish(1);
}

int read_pdb_list(const char* path, int list) { return read_molecule_list_file(path, "pdb", list); }

int read_delphi_pdb_list(const char* path, int list) {
  return read_molecule_list_file(path, "delphi_pdb", list);
}

int read_mol2_list(const char* path, int list) { return read_molecule_list_file(path, "mol2", list); }

int read_list_by_type(const char* path, const char* type_name, int* list) {
  const std::string_view type = type_name ? type_name : "";
  int (*reader)(const char*, int) = nullptr;
  if (type == "pdb")
    reader = read_pdb_list;
  else if (type == "delphi_pdb")
    reader = read_delphi_pdb_list;
  else if (type == "mol2" || type == "mol2_charged")
    reader = read_mol2_list;
  // An unknown type returns before a list is created, leaving *list untouched. Once created, the
  // list is the caller's even if reading fails.
  if (!reader) return 0;
  *list = list_create();
  return reader(path, *list);
}

int read_molecule_file(const char* path, const char* type_name, int* molecule) {
  const std::string_view type = type_name ? type_name : "";
  // The molecule comes first because it owns the blocks read below. The handle is handed out at
  // once, so the caller has a molecule to free even when the result is 0, as for an unknown type.
  const int m = km_create_molecule();
  *molecule = m;
  atom_record* atoms = nullptr;
  float* radii = nullptr;
  float* charges = nullptr;
  int* bonds = nullptr;
  int count = 0;
  int pairs = 0;
  bool ok = false;
  if (type == "pdb" || type == "delphi" || type == "delphi_pdb") {
    const bool values = type != "pdb";
    ok = read_pdb_full(m, path, values ? read_radii_and_charges : read_records_only, &atoms, &count, &radii,
                       &charges, 1, &bonds, &pairs) == 1;
    ok = ok && atom_array_to_molecule(m, atoms, count) == 1;
    if (values) {
      ok = ok && km_set_molecule_radii(radii, m) == 1;
      ok = ok && km_set_molecule_charges(charges, m) == 1;
    }
    ok = ok && km_set_molecule_file_name(path, m) == 1;
    // Bonds are set after the atoms are in place; a file without any is no failure.
    if (ok && pairs > 0) ok = set_unique_bonds(bonds, pairs, m) == 1;
  } else if (type == "mol2" || type == "mol2_charged") {
    ok = read_mol2_file(m, path, read_radii_and_charges, &atoms, &count, &charges, &radii) == 1;
    ok = ok && atom_array_to_molecule(m, atoms, count) == 1;
    ok = ok && km_set_molecule_radii(radii, m) == 1;
    ok = ok && km_set_molecule_charges(charges, m) == 1;
    ok = ok && km_set_molecule_file_name(path, m) == 1;
  }
  // The arrays are only working copies and are released whether or not the steps above succeeded.
  for (void* p : {static_cast<void*>(atoms), static_cast<void*>(radii), static_cast<void*>(charges),
                  static_cast<void*>(bonds)})
    if (p) free_Z(m, p);
  return ok ? 1 : 0;
}

}  // namespace pbq
