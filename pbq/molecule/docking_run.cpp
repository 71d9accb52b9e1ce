// The docking function's table handling and its framed log.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/list.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/object.h"
#include "pbq/foundation/queues.h"
#include "pbq/foundation/tracked_alloc.h"
#include "pbq/foundation/util.h"
#include "pbq/molecule/docking.h"
#include "pbq/molecule/scoped_block.h"

namespace pbq {
namespace {

// The atom name of a record as a NUL-terminated text of at most 4 characters.
struct record_name {
  // Four bytes are copied whatever they hold and the fifth is set here, so the text ends even when
  // the name fills all four.
  char text[5];
  explicit record_name(const atom_record& a) {
    std::memcpy(text, a.name, 4);
    text[4] = '\0';
  }
};

// Blank-separated fields of a line (only the blank separates).
std::vector<std::string> split_fields(const std::string& line) {
  // Each round skips blanks, then takes everything up to the next blank or the end: "CA  1.9"
  // gives "CA" and "1.9". A tab is an ordinary character here, so a name and radius parted by a
  // tab stay one field and take_line finds no radius.
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && line[at] == ' ') ++at;
    if (at >= line.size()) break;
    const std::size_t end = line.find(' ', at);
    out.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? line.size() : end;
  }
  return out;
}

// Adds one table line to the table, or skips it with a warning.
void take_line(int owner, std::string line, AtomicRadiiList*& table, int& count, int& capacity) {
  // A carriage return left from a CRLF file would otherwise turn an empty line into a field of its
  // own.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos || line[first] == '!' || line[first] == '#') return;
  // The line holds a non-blank character by now, so f[0] exists even when the radius is missing.
  const std::vector<std::string> f = split_fields(line);
  if (f.size() < 2) {
    report_warning("RVT::WARNING: docking radius line without a radius: %s\n", f[0].c_str());
    return;
  }
  // Fifteen characters plus the terminator fill the 16-byte name field; a longer name would
  // overrun it in the copy below.
  if (f[0].size() > 15) {
    report_warning("RVT::WARNING: docking radius atom name longer than 15 characters: %s\n", f[0].c_str());
    return;
  }
  char* end = nullptr;
  const double r = std::strtod(f[1].c_str(), &end);
  // Refuses only a field from which strtod converts nothing; "1.9A" still reads as 1.9.
  if (end == f[1].c_str()) {
    report_warning("RVT::WARNING: unreadable docking radius for atom_name %s\n", f[0].c_str());
    return;
  }
  // The negated test also catches NaN, for which the comparison is false; positive infinity passes
  // it and is stopped by isfinite.
  if (!(r >= 0.0) || !std::isfinite(r)) {
    report_warning("RVT::WARNING: Attempt to read an illegal docking radius \n");
    report_warning("RVT::WARNING: atom_name is %s radius is %f \n", f[0].c_str(), r);
    return;
  }
  // Doubling takes the table from 40 to 80 entries when the 41st arrives. The pointer and capacity
  // are references because the caller must go on with the block returned here.
  if (count == capacity) {
    capacity *= 2;
    table = malloc_Z_of<AtomicRadiiList>(owner, malloc_resize, capacity, table, "AtomicRadiiList");
  }
  AtomicRadiiList& e = table[count++];
  // Clearing first supplies the terminator, as the copy brings none.
  std::memset(e.name, 0, sizeof e.name);
  std::memcpy(e.name, f[0].data(), f[0].size());
  e.radius = r;
}

}  // namespace

// Reads character by character, so no line length is fixed. The block passes to the caller, who
// frees it under the same owner; it is handed out even when no line is accepted and the count is
// 0.
void read_docking_radii(int owner, std::FILE* file, AtomicRadiiList** table, int* count) {
  int capacity = 40, n = 0;
  AtomicRadiiList* t =
      malloc_Z_of<AtomicRadiiList>(owner, malloc_plain, capacity, nullptr, "AtomicRadiiList");
  std::string line;
  int ch;
  while ((ch = std::fgetc(file)) != EOF) {
    if (ch == '\n') {
      take_line(owner, line, t, n, capacity);
      line.clear();
    } else {
      line.push_back(static_cast<char>(ch));
    }
  }
  if (!line.empty()) take_line(owner, line, t, n, capacity);  // a last line without newline
  object_log(owner, "|--Number of radius records sucessfully read %4d--|\n", n);
  *table = t;
  *count = n;
}

int ki_c_dock(int owner, int use_radii, int keep_hydrogens, const atom_record* target,
              const float* target_radii, int target_count, const atom_record* ligand,
              const float* ligand_radii, int ligand_count, float* score) {
  scoped_block<float> tr(owner, target_count, "target_radii");
  scoped_block<float> lr(owner, ligand_count, "ligand_radii");
  object_log(owner, "+--------------------------------------------------+\n");
  object_log(owner, "|--------------------------------------------------|\n");
  object_log(owner, "|--Docking Function Evaluation---------------------|\n");
  object_log(owner, "|--------------------------------------------------|\n");
  object_log(owner, "|--------------------------------------------------|\n");

  // Each call starts from the built-in values; a radii file replaces them.
  AtomicRadiiList builtin[builtin_docking_radii_count];
  // The copy is local, so zeroing its hydrogen entry further down lasts for this call only.
  std::memcpy(builtin, builtin_docking_radii(), sizeof builtin);
  AtomicRadiiList* table = builtin;
  AtomicRadiiList* from_file = nullptr;
  int entries = builtin_docking_radii_count;
  if (std::FILE* f = std::fopen(docking_radii_file, "r")) {
    object_log(owner, "|--User supplied radii used by docking function----|\n");
    read_docking_radii(owner, f, &from_file, &entries);
    std::fclose(f);
    table = from_file;
    // With 1 forced here, the branch for 0 meets only the built-in table, and an invalid use_radii
    // raises no error while the file exists.
    use_radii = 1;
  }

  if (use_radii == 0) {
    object_log(owner, "|--Using Electrostatic radii table-----------------|\n");
    if (!keep_hydrogens) object_log(owner, "|--But with H radius explicitly set to zero--------|\n");
    const auto take = [&](const atom_record* a, const float* given, int n, float* out) {
      for (int i = 0; i < n; ++i) {
        double r = 0;
        out[i] = given[i];
        // Entry 1 of the built-in table is "H", so a result of 1 marks a hydrogen. Its given
        // radius becomes 0, below the 0.01 an atom needs to count in docking_score.
        if (!keep_hydrogens && lookup_docking_radius(owner, record_name(a[i]).text, table, entries, &r) == 1)
          out[i] = 0.0f;
      }
    };
    take(target, target_radii, target_count, tr.get());
    take(ligand, ligand_radii, ligand_count, lr.get());
  } else if (use_radii == 1) {
    if (table == builtin) {
      object_log(owner, "|--Using Internal radii table----------------------|\n");
      if (!keep_hydrogens) {
        builtin[0].radius = 0.0;
        object_log(owner, "|--H radius explicitly set to zero-----------------|\n");
      }
    }
    for (int i = 0; i < target_count; ++i) {
      const record_name name(target[i]);
      double r = 0;
      if (lookup_docking_radius(owner, name.text, table, entries, &r) == 0) {
        report_warning("RVT::WARNING: no match for atom number %d atom_name: %s in target molecule\n", i,
                       name.text);
        // An unmatched atom is scored with 2.0 angstrom; it does not end the call.
        r = 2.0;
      }
      tr.get()[i] = static_cast<float>(r);
    }
    for (int i = 0; i < ligand_count; ++i) {
      const record_name name(ligand[i]);
      double r = 0;
      if (lookup_docking_radius(owner, name.text, table, entries, &r) == 0) {
        report_warning("RVT::WARNING: no match for atom number %d atom_name: %s in ligand molecule\n", i,
                       name.text);
        object_log(owner, "Default radius of 2.00A assigned\n");
        r = 2.0;
      }
      lr.get()[i] = static_cast<float>(r);
    }
  } else {
    // Reached only when no radii file was opened; the score stays unwritten.
    object_log(owner,
               "Internal error in ki_c_dock function. Incorrect setting of use_radii. Current "
               "value is %d\n",
               use_radii);
    free_Z(owner, from_file);
    return 0;
  }

  const float s = docking_score(target, tr.get(), target_count, ligand, lr.get(), ligand_count);
  object_log(owner, "+--------------------------------------------------+\n");
  free_Z(owner, from_file);
  *score = s;
  return 1;
}

}  // namespace pbq
