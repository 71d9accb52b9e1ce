// The PBQ parameter language: a character-level line reader and a matcher that
// files each command line into the record array of its section.
//
// Matching goes by first occurrences of words in the line (1-based positions,
// 0 when absent). Every value is read inside the terminated line buffer: a
// place that lies past the end of the line, or a value that cannot be read,
// leaves the field at its cleared value.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pbq/foundation/filereg.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/util.h"
#include "pbq/front/control.h"

namespace pbq {
namespace {

constexpr int first_line_capacity = 81;  // 80 characters and a terminator
// Separators of labels further than this past the keyword count as missing.
constexpr int separator_reach = 100;

// Text that does not fit is cut to capacity - 1 characters without a message, which leaves room
// for the terminator. capacity must be at least 1.
void copy_text(char* dst, std::size_t capacity, const char* src, std::size_t n) {
  if (n > capacity - 1) n = capacity - 1;
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

template <std::size_t N>
void put(char (&dst)[N], const char* text) {
  copy_text(dst, N, text, std::strlen(text));
}

bool starts_with(const char* text, const char* prefix) {
  return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Moves p behind the number on success and leaves both p and out alone on failure, so a default
// already in the field survives an unreadable value.
bool read_float(const char*& p, float& out) {
  if (p == nullptr) return false;
  char* end = nullptr;
  const float v = std::strtof(p, &end);
  if (end == p) return false;
  out = v;
  p = end;
  return true;
}

bool read_int(const char*& p, std::int32_t& out) {
  if (p == nullptr) return false;
  char* end = nullptr;
  long v = std::strtol(p, &end, 10);
  if (end == p) return false;
  // long can be wider than 32 bits, so a value such as 5000000000 is clamped to 2147483647 before
  // the cast.
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  out = static_cast<std::int32_t>(v);
  p = end;
  return true;
}

// The 0-based index of a 1-based atom number read from the text. The most
// negative number has no index below it: it stays as it is, which every
// range check refuses like any other negative index.
std::int32_t atom_index(std::int32_t number) { return number == INT32_MIN ? number : number - 1; }

// Stops at the first value that cannot be read and leaves the rest of out as it was. Values have
// to be parted by white space: "1 2 3" fills three, "1,2,3" only the first, because strtof does
// not step over a comma.
void read_floats(const char* p, float* out, int n) {
  for (int i = 0; i < n && read_float(p, out[i]); ++i) {
  }
}

void read_ints(const char* p, std::int32_t* out, int n) {
  for (int i = 0; i < n && read_int(p, out[i]); ++i) {
  }
}

// One terminated command line.
struct Line {
  const char* s;
  std::size_t len;

  int at(const char* word) const { return find_substring(word, s); }
  // The option is present when its first occurrence lies after position ref.
  bool after(const char* option, int ref) const {
    const int p = at(option);
    return p > 0 && p > ref;
  }
  // The text after the first "=" at or after 1-based position pos; null when
  // there is none.
  const char* after_eq_from(int pos) const {
    if (pos <= 0) return nullptr;
    const char* eq = std::strchr(s + pos - 1, '=');
    return eq != nullptr ? eq + 1 : nullptr;
  }
  // The text after the first "=" that follows the start of the option word.
  const char* after_option_eq(const char* option) const { return after_eq_from(at(option)); }
  const char* after_first(char c) const {
    const char* p = std::strchr(s, c);
    return p != nullptr ? p + 1 : nullptr;
  }
  // From the second character after the word; null past the end of the line.
  const char* after_word(const char* word) const {
    // The extra 1 steps over the separator behind the word. In "action: rotate 90" the word is at
    // position 9, so i = 8 + 6 + 1 = 15, the index of the "9". An i equal to len gives the
    // terminator, from which no number can be read.
    const int p = at(word);
    if (p <= 0) return nullptr;
    const std::size_t i = static_cast<std::size_t>(p - 1) + std::strlen(word) + 1;
    return i <= len ? s + i : nullptr;
  }
  // After the line's first "=", failing that (when allowed) after its first
  // ":", failing that from the second character after the word.
  const char* value_place(const char* word, bool colon) const {
    if (const char* p = after_first('=')) return p;
    if (colon)
      if (const char* p = after_first(':')) return p;
    return after_word(word);
  }
  // The rest of the line after the nearest of blank, "=" and ":" counted
  // from the keyword's second letter (0-based index); from that letter when
  // none is found within reach.
  const char* after_separator(std::size_t second) const {
    // Callers pass the 1-based position of the keyword, which is the same number as the 0-based
    // index of its second letter.
    if (second > len) return s + len;
    const char* base = s + second;
    int found[3] = {separator_reach, separator_reach, separator_reach};
    const char seps[3] = {' ', '=', ':'};
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < separator_reach && base[i] != '\0'; ++i)
        if (base[i] == seps[k]) {
          found[k] = i;
          break;
        }
    // Separators that were found have different indices, so a tie can only come from missing ones,
    // and with all three missing the search start is answered. For "goto=end" the search starts at
    // "oto=end", finds "=" at 3 and answers the text from "end" on.
    for (int k = 0; k < 3; ++k)
      if (found[k] < found[(k + 1) % 3] && found[k] < found[(k + 2) % 3]) return base + found[k] + 1;
    return base;
  }
};

// Turns lines into records. line picks the section by the line's first word, the section's method
// appends a cleared record together with an entry in the control list, and then fills in what it
// recognises. finish has to run once after the last line, because it adds the spare records that
// macro steps write to. Strings and arrays are allocated under the owner's handle.
class Parser {
 public:
  Parser(object_handle owner, Control& c) : owner_(owner), c_(c) {}

  // Files one line; returns true when an "exit" action ends the parse.
  bool line(const char* text, std::size_t len, int first_column) {
    const Line l{text, len};
    // The word has to begin at the first character that is not blank, and at gives its first
    // occurrence in the line. For "  grid: spacing=0.5" both numbers are 3, while a "grid" later
    // in an output line does not select the grid section.
    auto starts = [&](const char* word) { return l.at(word) == first_column; };
    if (starts("flow")) {
      flow(l);
    } else if (starts("macro")) {
      macro(l);
    } else if (starts("action")) {
      return action(l);
    } else if (starts("physical properties")) {
      physics(l);
    } else if (starts("boundary")) {
      boundary(l);
    } else if (starts("grid") && !starts("grid energy")) {
      grid(l);
    } else if (starts("input")) {
      input(l);
    } else if (starts("output")) {
      output(l);
    } else if (starts("center")) {
      center(l);
    } else if (starts("dielectric model")) {
      epsmodel(l);
    }
    // A line that begins with no known section word also ends here and is dropped without a record
    // or a message.
    return false;
  }

  // Spare records one past each section's count, for the substitute commands
  // of the macro runner.
  void finish() {
    // The spare records serve the macro steps, so a file without a macro line keeps its arrays as
    // they were parsed.
    if (!macro_seen_) return;
    object_log(owner_, "expanding control lists\n");
    spare(c_.flow, c_.flow_num, "Control->flow");
    // record keeps one cleared action beyond the count, so the array holds action_num + 1 records,
    // and that is the number spare has to be told. With 2 actions it grows from 3 records to 4,
    // and only index 3 is cleared again.
    spare(c_.action, c_.action_num + 1, "Control->action");
    spare(c_.physics, c_.physics_num, "Control->physics");
    spare(c_.boundary, c_.boundary_num, "Control->boundary");
    spare(c_.grid, c_.grid_num, "Control->grid");
    spare(c_.input, c_.input_num, "Control->input");
    spare(c_.output, c_.output_num, "Control->output");
    spare(c_.center, c_.center_num, "Control->center");
    spare(c_.epsmodel, c_.epsmodel_num, "Control->epsmodel");
  }

 private:
  // `records` is what the array holds; a section that has none yet gets its
  // whole new block cleared.
  template <class R>
  void spare(R*& array, std::int32_t records, const char* name) {
    const std::int32_t from = array == nullptr ? 0 : records;
    array = malloc_Z_of<R>(owner_, malloc_resize, records + 1, array, name);
    std::memset(static_cast<void*>(&array[from]), 0,
                sizeof(R) * static_cast<std::size_t>(records + 1 - from));
  }

  // contype and conpos are parallel arrays: the section code and the index in that section's
  // array. Entries follow the order of the lines in the text, which the section arrays alone would
  // not keep across sections.
  void list_entry(int code, std::int32_t position) {
    const std::int32_t n = c_.list.num;
    c_.list.contype =
        malloc_Z_of<std::int32_t>(owner_, malloc_resize, n + 1, c_.list.contype, "Control->list.contype");
    c_.list.conpos =
        malloc_Z_of<std::int32_t>(owner_, malloc_resize, n + 1, c_.list.conpos, "Control->list.conpos");
    c_.list.contype[n] = code;
    c_.list.conpos[n] = position;
    c_.list.num = n + 1;
  }

  // A new cleared record of type " " at the end of a section array, with
  // its list entry. `extra` records stay allocated beyond the count.
  template <class R>
  R& record(int code, R*& array, std::int32_t& count, const char* name, int extra = 0) {
    // Resizing can move the whole array, so a reference or pointer to an earlier record of the
    // section must not be used after another call. The list entry takes the old count, which is
    // the index of the new record, before the count is raised.
    array = malloc_Z_of<R>(owner_, malloc_resize, count + 1 + extra, array, name);
    for (int i = 0; i <= extra; ++i) std::memset(&array[count + i], 0, sizeof(R));
    list_entry(code, count);
    R& r = array[count];
    ++count;
    // The dielectric records have a model member in place of type. The " " stays there when no
    // option of the line is recognised.
    if constexpr (requires { r.type; })
      r.type[0] = ' ';
    else
      r.model[0] = ' ';
    return r;
  }

  // The file name of an input, output or boundary command: after the "="
  // that follows "file", up to the first "," (or a "|" before it), else to
  // the end of the line without its newline. Null when no "=" follows.
  char* file_name(const Line& l, const char* name) {
    const char* start = l.after_option_eq("file");
    if (start == nullptr) return nullptr;
    const char* end = std::strchr(start, ',');
    if (end != nullptr) {
      // A "|" only counts when a comma follows it: "file=a|b, format=pdb" gives "a", while
      // "file=a|b" at the end of a line gives "a|b".
      const void* bar = std::memchr(start, '|', static_cast<std::size_t>(end - start));
      if (bar != nullptr) end = static_cast<const char*>(bar);
    } else {
      end = start + std::strlen(start);
      if (end > start && end[-1] == '\n') --end;
    }
    const std::size_t n = static_cast<std::size_t>(end - start);
    char* out = malloc_Z_of<char>(owner_, malloc_plain, static_cast<std::int64_t>(n) + 1, nullptr, name);
    std::memcpy(out, start, n);
    out[n] = '\0';
    return out;
  }

  void flow(const Line& l) {
    control_flow& r = record(section::flow, c_.flow, c_.flow_num, "Control->flow");
    const int ref = l.at("flow");
    // Both keywords are tried, so a line that holds both keeps "label" and the label read for it.
    // put copies the whole rest of the line, so the stored label includes the newline if it fits.
    for (const char* keyword : {"goto", "label"}) {
      if (!l.after(keyword, ref)) continue;
      put(r.type, keyword);
      const char* label = l.after_separator(static_cast<std::size_t>(l.at(keyword)));
      put(r.label, label);
    }
    for (const char* w : {"dolist", "do_list", "do list"})
      if (l.after(w, ref)) put(r.type, "dolist");
    for (const char* w : {"endlist", "end_list", "end list"})
      if (l.after(w, ref)) put(r.type, "endlist");
  }

  void macro(const Line& l) {
    macro_seen_ = true;
    // Two records and two list entries; the macro runner rewrites both.
    record(section::macro, c_.macro, c_.macro_num, "Control->macro");
    record(section::macro, c_.macro, c_.macro_num, "Control->macro");
    // Taken after both calls, because the second one may move the array. The two records are
    // neighbours in the array and in the list, and step::end and run_macro_step rely on that when
    // they go from one to the other by adding or subtracting 1.
    control_macro* r = &c_.macro[c_.macro_num - 2];
    const int ref = l.at("macro");
    const char* type = " ";
    std::int32_t count = 0;
    std::int32_t mode[2] = {0, 0};
    const char* eq = l.after_first('=');
    const int eq_pos = eq != nullptr ? static_cast<int>(eq - l.s) : 0;  // 1-based position of the "="
    auto count_after_eq = [&](int word_pos) {
      if (eq != nullptr && eq_pos > word_pos) read_int(eq, count);
    };
    // The tests from here on do not exclude each other: the last one that matches sets the type,
    // so "test" overrides the types before it.
    if (l.after("binding", ref)) type = "binding";
    if (l.after("focussing", ref)) type = "focussing";
    if (l.after("random rotat", ref)) {
      type = "random";
      // "random rotations = 20" holds no "rotate", so the position is 0 and the count is read from
      // the "=" anyway. When "rotate" is there, the "=" has to come after it.
      const int rotate = l.at("rotate");
      if (eq != nullptr && (rotate == 0 || eq_pos > rotate)) read_int(eq, count);
      mode[0] = mode[1] = 0;
    }
    if (l.after("random trans", ref)) {
      type = "random";
      count_after_eq(l.at("trans"));
      // Both records carry the mark: random_macro raises the translation flag from the first
      // record and lowers it by the second.
      mode[0] = mode[1] = 1;
    }
    if (l.after("duplex random", ref)) {
      type = "duplex";
      // A duplex line without a readable number keeps a count of 1, which take_count skips as
      // being below 2. The "fake" mark goes into the second record only, where duplex_macro looks
      // for it.
      count = 1;
      mode[1] = 0;
      if (eq != nullptr && eq_pos > l.at("random")) {
        read_int(eq, count);
        if (l.at("fake") > 0) mode[1] = 1;
      }
    }
    if (l.after("test", ref)) type = "test";
    for (int i = 0; i < 2; ++i) {
      put(r[i].type, type);
      r[i].count = count;
      r[i].mode = mode[i];
    }
  }

  bool action(const Line& l) {
    control_action& r = record(section::action, c_.action, c_.action_num, "Control->action", 1);
    const int ref = l.at("action");
    for (const char* w : {"display memory", "displaymemory", "display_memory", "memory"})
      if (l.after(w, ref)) put(r.type, "memory");
    // "surface charge" is also found inside "no surface charge", and "forces" inside "noforces".
    // The negative form follows its positive one in the table, so its type is written last and
    // stays.
    const struct {
      const char* option;
      const char* type;
    } plain[] = {{"surface charge", "scharge"}, {"no surface charge", "noscharge"},
                 {"forces", "forces"},          {"noforces", "noforces"},
                 {"uniform lookup", "uniform"}, {"no uniform lookup", "nouniform"}};
    for (const auto& o : plain)
      if (l.after(o.option, ref)) put(r.type, o.type);
    if (l.after("solve", ref)) {
      put(r.type, "solve");
      r.value = 0;
      r.first = 0;
      r.second = 0;
      const int solve = l.at("solve");
      if (l.after("convergence", solve)) read_floats(l.after_option_eq("convergence"), &r.value, 1);
      if (l.after("solvation", solve)) r.second = 1;
      if (l.after("iterations", solve)) read_ints(l.after_option_eq("iterations"), &r.first, 1);
    }
    if (l.after("swap maps", ref)) put(r.type, "swap maps");
    if (l.after("subtract maps", ref)) put(r.type, "subtract maps");
    if (l.after("expand map", ref)) {
      put(r.type, "expand map");
      // The three fields go through an array so that read_ints can fill them in a row; numbers
      // missing from the line stay 0.
      std::int32_t n[3] = {r.first, r.second, r.third};
      read_ints(l.after_separator(static_cast<std::size_t>(l.at("map"))), n, 3);
      r.first = n[0];
      r.second = n[1];
      r.third = n[2];
    }
    if (l.after("rotate", ref)) {
      put(r.type, "rotate");
      read_ints(l.after_word("rotate"), &r.first, 1);
    }
    for (const char* w : {"translate_x", "translate_y", "translate_z"})
      if (l.after(w, ref)) {
        put(r.type, w);
        read_floats(l.after_word(w), &r.value, 1);
      }
    if (l.after("translate_0", ref)) put(r.type, "translate_0");
    if (l.after("exit", ref)) {
      put(r.type, "exit");
      // The answer true makes pbq_read_parameter_file stop reading, so lines after an "exit"
      // action are not filed.
      return true;
    }
    return false;
  }

  void physics(const Line& l) {
    control_physics& r = record(section::physics, c_.physics, c_.physics_num, "Control->physics");
    const int ref = l.at("physical");
    const struct {
      const char* option;
      const char* type;
      // The member pointer lets one loop fill a different field for each option. A line with
      // several options fills each of their fields, but type keeps only the last one matched in
      // table order.
      float control_physics::*field;
    } options[] = {{"interior dielectric", "epsin", &control_physics::interior_dielectric},
                   {"exterior dielectric", "epsout", &control_physics::exterior_dielectric},
                   {"salt concentration", "salt", &control_physics::salt},
                   {"temperature", "temp", &control_physics::temperature}};
    for (const auto& o : options)
      if (l.after(o.option, ref)) {
        put(r.type, o.type);
        read_floats(l.after_option_eq(o.option), &(r.*o.field), 1);
      }
  }

  void boundary(const Line& l) {
    control_boundary& r = record(section::boundary, c_.boundary, c_.boundary_num, "Control->boundary");
    const std::int32_t index = c_.boundary_num - 1;
    const int ref = l.at("boundary");
    const struct {
      const char* option;
      const char* type;
    } options[] = {{"dipolar", "dipolar"}, {"zero", "zero"}, {"gridB", "previous"}, {"coulombic", "full"}};
    for (const auto& o : options)
      if (l.after(o.option, ref)) put(r.type, o.type);
    if (l.after("file", ref)) {
      put(r.type, "file");
      // The name is put into the record through its index once the allocation is done. Without an
      // "=" after "file" the type is still "file" and fname is null.
      char* name = file_name(l, "Control->boundary[Control->boundary_num-1].fname");
      c_.boundary[index].fname = name;
    }
  }

  void grid(const Line& l) {
    control_grid& r = record(section::grid, c_.grid, c_.grid_num, "Control->grid");
    const int ref = l.at("grid");
    // "linear" and "quadratic" count only together with "interpolation". The options of this
    // section are tested one after the other, so a line with several of them keeps the type of the
    // last match, while each option still writes to its own field.
    if (l.after("interpolation", ref)) {
      if (l.after("linear", ref)) put(r.type, "linear_interp");
      if (l.after("quadratic", ref)) put(r.type, "quadratic_interp");
    }
    if (l.after("spacing", ref)) {
      put(r.type, "spacing");
      read_floats(l.after_option_eq("spacing"), &r.spacing, 1);
    }
    if (l.after("offset", ref)) {
      put(r.type, "fractional offset");
      read_floats(l.value_place("offset", false), r.offset, 3);
    }
    if (l.after("dimensions", ref)) {
      put(r.type, "dimensions");
      read_ints(l.value_place("dimensions", false), r.dimensions, 3);
    }
    if (l.after("extents", ref)) {
      put(r.type, "extents");
      read_floats(l.value_place("extents", false), r.extents, 3);
    }
    if (l.after("buffer points", ref)) {
      put(r.type, "buffer points");
      read_ints(l.value_place("points", false), r.buffer_points, 3);
    }
    if (l.after("buffer distances", ref)) {
      put(r.type, "buffer distances");
      read_floats(l.value_place("distances", false), r.buffer_distances, 3);
    }
  }

  void input(const Line& l) {
    record(section::input, c_.input, c_.input_num, "Control->input");
    const std::int32_t index = c_.input_num - 1;
    const int ref = l.at("input");
    char* name = nullptr;
    if (l.after("file", ref)) name = file_name(l, "Control->input[Control->input_num-1].fname");
    if (name == nullptr) object_log(owner_, "no file name found on input command! default may be assumed\n");
    control_input& r = c_.input[index];
    r.fname = name;
    const int atoms = l.at("atoms");
    if (l.after("atoms", ref)) {
      // "list" and "target" qualify the atoms only when they stand before that word, so in "input:
      // atoms, file=target.pdb" the file name does not change the type. "binary" has to come
      // before "list" in turn, and a list takes precedence over a target.
      const int list = l.at("list");
      const int binary = l.at("binary");
      const int target = l.at("target");
      if (list > 0 && list < atoms)
        put(r.type, binary > 0 && binary < list ? "binary_list_of_pdb" : "list_of_pdb");
      else if (target > 0 && target < atoms)
        put(r.type, "target_atoms");
      else
        put(r.type, "atoms");
      put(r.format, "pdb");
    }
    // These run after the atoms test, so a line that also names one of them gets the later type
    // and its default format. An explicit format is read last of all and replaces that default.
    const struct {
      const char* option;
      const char* format;
    } options[] = {{"charges", "delphi"},
                   {"gaussian widths", "delphi"},
                   {"gaussian prefactors", "delphi"},
                   {"radii", "delphi"},
                   {"grid", "default"}};
    for (const auto& o : options)
      if (l.after(o.option, ref)) {
        put(r.type, o.option);
        put(r.format, o.format);
      }
    if (l.after("format", ref)) {
      const char* v = l.after_option_eq("format");
      for (const char* f : {"delphi", "pdb", "macromodel"})
        if (starts_with(v, f)) {
          put(r.format, f);
          break;
        }
    }
  }

  void output(const Line& l) {
    record(section::output, c_.output, c_.output_num, "Control->output");
    const std::int32_t index = c_.output_num - 1;
    const int ref = l.at("output");
    char* name = nullptr;
    if (l.after("file", ref)) name = file_name(l, "Control->output[Control->output_num-1].fname");
    if (name == nullptr) object_log(owner_, "no file name found on output command! default may be assumed\n");
    control_output& r = c_.output[index];
    r.fname = name;
    if (l.after("atoms", ref)) {
      put(r.type, "atoms");
      put(r.format, "pdb");
    }
    if (l.after("result", ref)) {
      put(r.type, "result");
      put(r.format, "default");
      if (l.after("type", ref)) {
        const char* v = l.after_option_eq("type");
        const struct {
          const char* prefix;
          const char* kind;
        } kinds[] = {{"solvation", "solvation"},
                     {"grid energy", "grid_energy"},
                     {"totalcharge", "totalcharge"},
                     {"charge squared", "qq"},
                     {"force", "force"},
                     {"bind", "bind"}};
        for (const auto& k : kinds)
          if (starts_with(v, k.prefix)) put(r.format, k.kind);
      }
    }
    const struct {
      const char* option;
      const char* format;
    } options[] = {{"forces", "graspvector"}, {"surface", "default"}, {"boundary points", "default"}};
    for (const auto& o : options)
      if (l.after(o.option, ref)) {
        put(r.type, o.option);
        put(r.format, o.format);
      }
    // "output: result, type=grid energy" also contains the word "grid"; without the second
    // condition its type "result" would be overwritten here.
    if (l.after("grid", ref) && l.at("grid energy") == 0) {
      put(r.type, "grid");
      put(r.format, "pbq");
    }
    if (l.after("format", ref)) {
      const char* v = l.after_option_eq("format");
      // The loop over this table runs to its end, and a later match replaces an earlier one.
      // "binary_delphi" also starts with "binary", so the longer words stand behind the short one
      // and win.
      const struct {
        const char* prefix;
        const char* format;
      } formats[] = {{"delphi", "delphi"},
                     {"potential energy", "potential energy"},
                     {"pdb", "pdb"},
                     {"macromodel", "macromodel"},
                     {"extendedpdb1", "charge and radii pdb"},
                     {"grasp", "grasp"},
                     {"ascii", "ascii"},
                     {"pbq", "pbq"},
                     {"binary", "binary"},
                     {"binarydelphi", "delphi_binary"},
                     {"binary_delphi", "delphi_binary"}};
      for (const auto& f : formats)
        if (starts_with(v, f.prefix)) put(r.format, f.format);
    }
    if (l.after("access", ref)) {
      const char* v = l.after_option_eq("access");
      for (const char* a : {"append", "overwrite", "serial"})
        if (starts_with(v, a)) {
          put(r.access, a);
          break;
        }
    }
  }

  void center(const Line& l) {
    control_center& r = record(section::center, c_.center, c_.center_num, "Control->center");
    const int ref = l.at("center");
    // "sync" is part of "synch", "synchvalues", "synchatom" and "nosync", so all of them enter
    // here. The plain "synch" is written first and the more specific words replace it.
    if (l.after("sync", ref)) {
      put(r.type, "synch");
      if (l.after("synchvalues", ref)) {
        put(r.type, "synchvalues");
        float xyz[3] = {r.x, r.y, r.z};
        read_floats(l.value_place("synchvalues", true), xyz, 3);
        r.x = xyz[0];
        r.y = xyz[1];
        r.z = xyz[2];
      }
      if (l.after("synchatom", ref)) {
        put(r.type, "synchatom");
        std::int32_t atom = 0;
        const char* p = l.value_place("synchatom", true);
        if (read_int(p, atom)) r.first_atom = atom_index(atom);
      }
      if (l.after("nosync", ref)) put(r.type, "nosynch");
      return;
    }
    if (l.after("molecule", ref)) {
      put(r.type, "all of molecule");
      const int molecule = l.at("molecule");
      const char* colon = std::strchr(l.s + molecule - 1, ':');
      if (colon == nullptr) return;
      put(r.type, "fraction of molecule");
      if (const char* second = std::strchr(colon + 1, ':')) colon = second;
      const char* rest = colon + 1;
      const char* dash = std::strchr(rest, '-');
      const char* rest_colon = std::strchr(rest, ':');
      std::int32_t a = 0;
      std::int32_t b = 0;
      const char* p = rest;
      // A dash makes a range: "center: molecule: 5-20" stores the 0-based atoms 4 and 19. A single
      // number serves as both ends, so "center: molecule: 7" stores 6 twice. When a second colon
      // follows the one after "molecule", the numbers are read from behind that second one.
      if (dash != nullptr && (rest_colon == nullptr || rest_colon < dash)) {
        if (read_int(p, a)) r.first_atom = atom_index(a);
        p = dash + 1;
        if (read_int(p, b)) r.last_atom = atom_index(b);
      } else if (read_int(p, a)) {
        r.first_atom = r.last_atom = atom_index(a);
      }
      return;
    }
    put(r.type, "xyz");
    float xyz[3] = {r.x, r.y, r.z};
    // Without an "=" the place is null, which read_floats takes as nothing to read, so the centre
    // stays at 0, 0, 0.
    read_floats(l.after_first('='), xyz, 3);
    r.x = xyz[0];
    r.y = xyz[1];
    r.z = xyz[2];
  }

  void smoothing(const Line& l, int ref, control_epsmodel& r) {
    if (!l.after("smoothing", ref)) return;
    const char* v = l.after_option_eq("smoothing");
    for (const char* s : {"discrete", "harmonic", "arithmetic"})
      if (starts_with(v, s)) {
        put(r.smoothing, s);
        break;
      }
  }

  void epsmodel(const Line& l) {
    control_epsmodel& r =
        record(section::dielectric_model, c_.epsmodel, c_.epsmodel_num, "Control->epsmodel");
    const int ref = l.at("dielectric model");
    // Stands when the line names no known model. word then stays null, and the search for "probe"
    // and "smoothing" further down starts from position 0.
    const char* model = "molecular";
    const char* word = nullptr;
    const struct {
      const char* option;
      const char* model;
    } models[] = {{"molecular", "molecular"},
                  {"accessible", "accessible"},
                  {"vanderwaals", "vanderwaals"},
                  {"gaussian_cut", "gaussian cutoff"},
                  {"gaussian_exp", "gaussian exponential"}};
    for (const auto& m : models)
      if (l.after(m.option, ref)) {
        model = m.model;
        word = m.option;
      }
    // A bare "gaussian" means the exponential model. The word is also part of "gaussian_cut",
    // which therefore has to be ruled out.
    if (l.after("gaussian", ref) && l.at("gaussian_cut") == 0) {
      model = "gaussian exponential";
      word = "gaussian";
    }
    put(r.model, model);
    put(r.smoothing, "discrete");
    if (std::strcmp(model, "gaussian cutoff") == 0) {
      r.cutoff = 0.5f;
      const int cut = l.at("gaussian_cut");
      if (l.after("cutoff", cut)) read_floats(l.after_option_eq("cutoff"), &r.cutoff, 1);
      smoothing(l, cut, r);
    } else if (std::strcmp(model, "gaussian exponential") == 0) {
      // The defaults are set before the options are read, because a value that cannot be read
      // leaves its field unchanged. This model has no fields of its own for weight and width, so
      // it borrows the cutoff and the probe radius.
      r.exponential_factor = 0;
      r.cutoff = 0.25f;    // interpolation weight
      r.probe_radius = 0;  // charge width
      const int g = l.at("gaussian");
      if (l.after("exponential factor", g))
        read_floats(l.after_option_eq("exponential factor"), &r.exponential_factor, 1);
      if (l.after("interpolation_method", g))
        read_floats(l.after_option_eq("interpolation_method"), &r.cutoff, 1);
      if (l.after("charge_width", g)) read_floats(l.after_option_eq("charge_width"), &r.probe_radius, 1);
    } else {
      // The van der Waals model starts with a probe of 0 and the molecular and accessible models
      // with 1.4; a "probe" option after the model word replaces either value.
      r.probe_radius = std::strcmp(model, "vanderwaals") == 0 ? 0.0f : 1.4f;
      const int m = word != nullptr ? l.at(word) : 0;
      if (l.after("probe", m)) read_floats(l.after_option_eq("probe"), &r.probe_radius, 1);
      smoothing(l, m, r);
    }
  }

  object_handle owner_;
  Control& c_;
  // Set by macro and read by finish to decide whether spare records are needed.
  bool macro_seen_ = false;
};

// The line buffer "a" in the owner's table, doubling when full.
class LineBuffer {
 public:
  explicit LineBuffer(object_handle owner) : owner_(owner) {
    data_ = malloc_Z_of<char>(owner_, malloc_resize, first_line_capacity, nullptr, "a");
    capacity_ = first_line_capacity;
  }
  ~LineBuffer() { release_pointer(owner_, data_); }
  // The destructor releases the block, so a copy would release the same memory a second time.
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;

  void push(char c) {
    // Keeps room for the new character and the terminator. With the first capacity of 81, 80
    // characters fit; the next push finds 80 + 1 >= 81 and doubles the buffer to 162.
    if (len_ + 1 >= capacity_) {
      capacity_ *= 2;
      data_ = malloc_Z_of<char>(owner_, malloc_resize, static_cast<std::int64_t>(capacity_), data_, "a");
    }
    data_[len_++] = c;
    data_[len_] = '\0';
  }
  char last() const { return len_ > 0 ? data_[len_ - 1] : '\0'; }
  std::size_t size() const { return len_; }
  const char* text() const { return data_; }
  void clear() {
    len_ = 0;
    data_[0] = '\0';
  }

 private:
  object_handle owner_;
  char* data_ = nullptr;
  std::size_t len_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace

int pbq_read_parameter_file(object_handle owner, const char* source, Control* control, int reset,
                            int length) {
  if (control == nullptr) return 0;
  std::FILE* file = nullptr;
  // length chooses the kind of source: 0 makes it a file name, a positive number the size of a
  // text in memory, and a negative one reads nothing at all. The answer is 0 only for a null
  // control or a file that cannot be opened; command lines that are not understood do not change
  // it.
  if (length == 0) {
    file = source != nullptr ? open_file_shared(source, "r") : nullptr;
    if (file == nullptr) {
      object_log(owner, "Cannot open file %s\n", source != nullptr ? source : "");
      return 0;
    }
  }
  // Done only after the file has been opened, so a failed call leaves the caller's settings as
  // they were.
  if (reset) *control = Control{};
  if (length > 0 && source == nullptr) length = -1;

  Parser parser(owner, *control);
  {
    LineBuffer buffer(owner);
    int first_column = 0;
    bool comment = false;
    bool stop = length < 0;
    int i = 0;
    while (!stop) {
      int ch;
      if (file != nullptr) {
        ch = std::fgetc(file);
        if (ch == EOF) break;
        // A parameter file is read as text: a CR LF line end is one newline,
        // so names and labels at the end of a line carry no CR.
        if (ch == '\r') {
          // One character of look-ahead tells a CR LF pair from a lone CR. In the second case the
          // character read too far goes back to the stream and the CR stays in the line.
          const int next = std::fgetc(file);
          if (next == '\n')
            ch = next;
          else if (next != EOF)
            std::ungetc(next, file);
        }
      } else {
        if (i >= length) break;
        ch = static_cast<unsigned char>(source[i++]);
      }
      const char c = static_cast<char>(ch);
      if (first_column == 0 && c != ' ') {
        // The buffer keeps leading blanks, so its size plus one is the 1-based column that
        // find_substring would report. 0 means that only blanks have come so far. A "!" in this
        // column makes the whole line a comment, while one further on is ordinary text.
        first_column = static_cast<int>(buffer.size()) + 1;
        comment = c == '!';
      }
      // Blanks right after an "=" are dropped, so "file = x" reads as "file =x".
      if (c == ' ' && buffer.last() == '=') continue;
      buffer.push(c);
      // A command is filed when its newline arrives, so the last line of the source needs one as
      // well.
      if (c != '\n') continue;
      if (!comment) stop = parser.line(buffer.text(), buffer.size(), first_column);
      buffer.clear();
      first_column = 0;
      comment = false;
    }
    // Reached after an "exit" action too, so a macro before it still gets its spare records.
    parser.finish();
  }
  if (file != nullptr) close_file_pointer(file);
  return 1;
}

}  // namespace pbq
