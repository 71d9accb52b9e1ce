// Building formatted records and reading values free-format.
//
// Record layouts are written by hand with the builder, each next to its
// edit-descriptor form:
//
//   // (I6,2X,A3,3F12.6,9I6), the integer group only as far as there are values
//   rec::Record r;
//   r.I(i, 6).X(2).A(name, 3).F(x, 12, 6).F(y, 12, 6).F(z, 12, 6).I(type, 6);
//   for (int k = 1; k <= nattached; ++k) r.I(attached(k, i), 6);
//   rec::write(unit, r);
//
//   // (/," INVERT  --  Cannot Invert"," a Singular Matrix")
//   rec::write(log, rec::Record().br().L(" INVERT  --  Cannot Invert").L(" a Singular Matrix"));
//
// Fields: I integer right-aligned; F fixed point; E and D exponent form
// (0.ddd, letter, sign, two digits; an exponent above 99 takes three digits
// in place of the letter); A text (shorter texts right-aligned, longer ones
// cut; A without width: the text's own length; NULs of a text never set
// print as blanks); X blanks; L a literal; br()
// the record break '/'. A value too wide for its field fills the field with
// asterisks. Numbers round to nearest.
//
// Layouts with repeated groups can also be given as data and formatted with a
// list of values (rec::Layout, rec::format): output stops at the first data
// field with no value left, and more values than the layout holds start a new
// record that re-uses the layout from its last top-level group.
//
// Free-format reads take values separated by blanks or a comma from a text:
//
//   double x = 0, y = 0; int t = 0;
//   rec::FreeResult r = rec::freeRead(text, x, y, t);
//   // r.status: Complete (all read), End (the text ran out first; the rest
//   // untouched), Error (a value could not be read; it and the rest untouched)
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rec {

// Field formatters: each appends exactly one field to `out`.
void putI(std::string& out, long long v, int w);
void putF(std::string& out, double v, int w, int d);
void putE(std::string& out, double v, int w, int d, char letter = 'E');
void putA(std::string& out, std::string_view s, int w);
// The exponent field as putE above, written at p (w >= 1 columns, room for
// them); returns p + w. For records of many values, which then skip the
// string's bookkeeping of each field.
char* putE(char* p, double v, int w, int d, char letter = 'E');
// The fixed field as putF above, written at p the same way (over whatever
// the w columns held); returns p + w.
char* putF(char* p, double v, int w, int d);

class Record {
 public:
  Record() : lines_(1) {}
  Record& I(long long v, int w) {
    putI(cur(), v, w);
    return *this;
  }
  Record& F(double v, int w, int d) {
    putF(cur(), v, w, d);
    return *this;
  }
  Record& E(double v, int w, int d) {
    putE(cur(), v, w, d, 'E');
    return *this;
  }
  Record& D(double v, int w, int d) {
    putE(cur(), v, w, d, 'D');
    return *this;
  }
  Record& A(std::string_view s, int w) {
    putA(cur(), s, w);
    return *this;
  }
  Record& A(std::string_view s) {
    putA(cur(), s, 0);
    return *this;
  }
  Record& X(int n = 1) {
    cur().append(static_cast<std::size_t>(n > 0 ? n : 0), ' ');
    return *this;
  }
  Record& L(std::string_view literal) {
    cur().append(literal);
    return *this;
  }
  // Record break: ends the current record, starts the next.
  Record& br() {
    lines_.emplace_back();
    return *this;
  }
  // The records built so far (at least one, perhaps empty).
  const std::vector<std::string>& lines() const { return lines_; }
  // The current (last) record.
  const std::string& line() const { return lines_.back(); }
  std::string& cur() { return lines_.back(); }
  void clear() { lines_.assign(1, std::string()); }

 private:
  std::vector<std::string> lines_;
};

// Writes every record of r to the unit.
bool write(int unit, const Record& r);
// Writes one empty record.
bool writeEmpty(int unit);

// ---- layouts as data -------------------------------------------------------

struct Item {
  enum Kind { Int, Fix, Exp, Dbl, Text, Blank, Lit, Slash, Group };
  Kind kind;
  int w = 0;
  int d = 0;
  int repeat = 1;
  std::string lit;
  std::vector<Item> items;  // Group
};
using Layout = std::vector<Item>;

namespace lay {
Item I(int w, int repeat = 1);
Item F(int w, int d, int repeat = 1);
Item E(int w, int d, int repeat = 1);
Item D(int w, int d, int repeat = 1);
Item A(int w = 0, int repeat = 1);  // w 0: the text's own length
Item X(int n);
Item L(std::string text);
Item slash(int repeat = 1);
Item group(int repeat, std::vector<Item> items);
}  // namespace lay

using Value = std::variant<long long, double, std::string_view>;

// Formats the values by the layout. A value of the wrong kind for its field
// throws std::invalid_argument.
Record format(const Layout& layout, std::span<const Value> values);
inline Record format(const Layout& layout, std::initializer_list<Value> values) {
  return format(layout, std::span<const Value>(values.begin(), values.size()));
}

// ---- free-format reads -----------------------------------------------------

enum class FreeStatus { Complete, End, Error };

struct FreeResult {
  FreeStatus status;
  int count;  // items assigned (a null value between two commas counts)
  bool complete() const { return status == FreeStatus::Complete; }
};

// Reads items one at a time from a text. Once a read has ended (End or
// Error) every further read returns the same status and assigns nothing.
class FreeReader {
 public:
  explicit FreeReader(std::string_view text) : text_(text) {}
  FreeStatus read(int& v);
  FreeStatus read(long long& v);
  FreeStatus read(double& v);
  // A token, or a text in quotes ('...' or "...", a doubled quote inside
  // stands for one).
  FreeStatus read(std::string& v);
  FreeStatus status() const { return status_; }
  int count() const { return count_; }

 private:
  // Finds the next item. Returns false when the read has ended (status_
  // set); null true when the item is a null value.
  bool next(std::string_view& token, bool& null);
  std::string_view text_;
  std::size_t pos_ = 0;
  bool first_ = true;
  int count_ = 0;
  FreeStatus status_ = FreeStatus::Complete;
};

template <class... T>
FreeResult freeRead(std::string_view text, T&... items) {
  FreeReader r(text);
  (r.read(items), ...);
  return FreeResult{r.status(), r.count()};
}

// Parses one whole token as a number; false when it is not one.
bool parseInt(std::string_view token, long long& v);
bool parseReal(std::string_view token, double& v);

}  // namespace rec
