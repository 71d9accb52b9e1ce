// The reading loop that the PDB readers share; not for use outside
// pbq/molecule.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "pbq/foundation/atom_record.h"

namespace pbq::pdb {

// Characters of a PDB line that are kept; the rest of a longer line is lost.
inline constexpr std::size_t line_keep = 80;

// Which reader's rules apply: the single-file reader (names from columns
// 12-17, CONECT bonds), the multi-file reader (names from columns 12-16,
// residues after them) or the appending reader (as the single-file one,
// with COMPND names).
enum class reader { single, multi, appending };

struct file_contents {
  std::vector<atom_record> atoms;
  std::vector<float> radii;    // with read mode 1, one per record
  std::vector<float> charges;  // with read mode 1, one per record
  std::vector<int> conect;     // serial pairs of the CONECT lines
  std::vector<std::string> compnd;
  int nameless = 0;
  int residueless = 0;
  // The line (1-based) that made the reader stop, and what on it was not a
  // finite number ("coordinate", "radius", "charge"); 0 and null otherwise.
  int bad_line = 0;
  const char* bad_field = nullptr;
};

// Reads every line of the stream and appends what it holds to `out`.
// False when the stream reported a read error (a stream open for writing,
// a failing device): what was read is then incomplete. False too at an
// atom line whose coordinates, or with the values its radius and charge,
// are not finite ("nan", "inf"): they would reach the grid as NaN cell
// indices. The line is then named in bad_line and bad_field.
bool read_stream(std::FILE* stream, reader kind, int read_mode, bool want_bonds, file_contents& out);

// The object-log line of a file that could not be read: names the line
// with the value that is not finite when there is one.
void log_unreadable(int owner, const char* path, const file_contents& c);

// The "NB:" lines about atoms given default names.
void log_defaults(int owner, const file_contents& c);

// A file opened for reading through the open-file registry, closed through
// it at the end of the scope unless it was open before. A null or empty
// path opens nothing.
class shared_reader {
 public:
  explicit shared_reader(const char* path, const char* mode = "r");
  ~shared_reader();
  shared_reader(const shared_reader&) = delete;
  shared_reader& operator=(const shared_reader&) = delete;
  std::FILE* stream() const { return stream_; }

 private:
  bool was_open_;
  std::FILE* stream_;
};

}  // namespace pbq::pdb
