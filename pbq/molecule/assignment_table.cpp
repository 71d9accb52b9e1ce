// Radius and charge assignment tables: one pattern and value per line.
//
//   columns 1-4   atom name pattern
//   columns 7-10  residue name pattern (7-9 are compared)
//   radius table: value from column 13; blanks in columns 1-10 are wildcards
//   charge table: chain pattern in column 14, value from column 16
//
// Lines starting "!" are comments, the first other line is a header, and a
// "!" further on ends the line's content. Only the first 21 characters of a
// line count; they are taken in upper case.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "pbq/foundation/memtable.h"
#include "pbq/foundation/object.h"
#include "pbq/molecule/pdb_lines.h"
#include "pbq/molecule/structure_read.h"
#include "pbq/molecule/text_fields.h"

namespace pbq {
namespace {

constexpr std::size_t table_line_keep = 21;

assignment_entry parse_entry(std::string line, int table_kind) {
  const std::size_t bang = line.find('!', 1);
  if (bang != std::string::npos) line.resize(bang);
  for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  assignment_entry e{};
  for (std::size_t k = 0; k < 4; ++k) {
    e.name[k] = text::column(line, 1 + k);
    e.residue[k] = text::column(line, 7 + k);
  }
  std::string_view value;
  if (table_kind == assignment_table_radius) {
    for (std::size_t k = 0; k < 4; ++k) {
      if (e.name[k] == ' ') e.name[k] = '?';
      if (e.residue[k] == ' ') e.residue[k] = '?';
    }
    e.chain = '?';
    value = text::columns_from(line, 13);
  } else {
    e.chain = text::column(line, 14);
    value = text::columns_from(line, 16);
  }
  if (e.chain == ' ') e.chain = '?';
  if (std::string_view(e.name, 4) == "    ") std::fill(e.name, e.name + 4, '?');
  if (std::string_view(e.residue, 4) == "    ") std::fill(e.residue, e.residue + 4, '?');
  text::take_float(value, e.value);
  return e;
}

}  // namespace

int read_assignment_table(int owner, const char* path, assignment_entry** entries, int* count,
                          int table_kind) {
  std::vector<assignment_entry> table;
  {
    pdb::shared_reader file(path);
    if (!file.stream()) {
      object_log(owner, "Cannot open file %s\n", path ? path : "");
      return 0;
    }
    std::string line;
    bool header_seen = false;
    int number = 0;
    while (text::read_bounded_line(file.stream(), line, table_line_keep)) {
      ++number;
      if (!line.empty() && line[0] == '!') continue;
      if (!header_seen) {
        header_seen = true;
        continue;
      }
      table.push_back(parse_entry(line, table_kind));
      // A value that is not finite would reach the grid with the atoms.
      if (!std::isfinite(table.back().value)) {
        object_log(owner, "Cannot read file %s: the %s on line %d is not a finite number\n", path,
                   table_kind == assignment_table_radius ? "radius" : "charge", number);
        return 0;
      }
    }
    if (std::ferror(file.stream())) {
      object_log(owner, "Cannot read file %s\n", path);
      return 0;
    }
  }
  for (assignment_entry& e : table) e.specificity = assignment_specificity(e);
  // Room for a multiple of 100 entries, as the table grows by 100.
  const std::int64_t room = (static_cast<std::int64_t>(table.size()) / 100 + 1) * 100;
  assignment_entry* r = malloc_Z_of<assignment_entry>(owner, malloc_zeroed, room, nullptr, "r");
  std::copy(table.begin(), table.end(), r);
  *entries = r;
  *count = static_cast<int>(table.size());
  return 1;
}

}  // namespace pbq
