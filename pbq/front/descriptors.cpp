// The descriptor row of a run: thresholds, legend and header, the row's
// pieces from the surface potential, and its output.
#include "pbq/front/descriptors.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/filereg.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/util.h"
#include "pbq/front/calc_object.h"
#include "pbq/grid/grid_interp.h"
#include "pbq/grid/grid_ops.h"
#include "pbq/grid/patches.h"
#include "pbq/grid/surface_points.h"
#include "pbq/molecule/atom_utils.h"
#include "pbq/molecule/molecule.h"
#include "pbq/surface/gaussian_shape.h"

namespace pbq {
namespace {

// Default thresholds by table (1, 2), count (2 .. 5) and charge class
// (-3 .. 3); unused entries are 0.
constexpr float default_thresholds[2][4][7][5] = {
    {
        {{-4.41f, -3.53f},
         {-3.1f, -2.4f},
         {-1.59f, -0.83f},
         {-0.1f, 0.1f},
         {0.9f, 1.47f},
         {1.95f, 2.7f},
         {2.69f, 3.1f}},
        {{-4.67f, -3.97f, -3.33f},
         {-3.22f, -2.8f, -2.22f},
         {-1.84f, -1.12f, -0.7f},
         {-0.175f, 0.02f, 0.16f},
         {0.8f, 1.14f, 1.66f},
         {1.75f, 2.32f, 2.92f},
         {2.57f, 2.92f, 3.23f}},
        {{-21.71f, -14.45f, -9.21f, -5.32f},
         {-16.43f, -10.18f, -6.47f, -2.92f},
         {-2.0f, -1.37f, -0.94f, -0.64f},
         {-0.23f, -0.047f, 0.077f, 0.193f},
         {0.74f, 0.98f, 1.32f, 1.76f},
         {1.64f, 4.7f, 8.6f, 14.88f},
         {3.1f, 5.05f, 7.09f, 11.75f}},
        {{-23.34f, -16.27f, -11.87f, -7.99f, -4.55f},
         {-18.24f, -11.65f, -8.23f, -5.29f, -2.13f},
         {-10.93f, -5.78f, -3.08f, -1.08f, 1.69f},
         {-4.25f, -1.69f, -0.134f, 1.3f, 3.95f},
         {-1.43f, 1.06f, 3.06f, 5.76f, 10.66f},
         {1.06f, 3.65f, 6.5f, 10.24f, 16.65f},
         {2.75f, 4.42f, 5.87f, 8.28f, 12.79f}},
    },
    {
        {{-16.27f, -7.99f},
         {-11.65f, -5.29f},
         {-5.78f, -1.08f},
         {-1.69f, 1.3f},
         {1.06f, 5.75f},
         {3.65f, 10.24f},
         {4.42f, 8.28f}},
        {{-19.57f, -11.87f, -6.32f},
         {-14.26f, -8.23f, -3.72f},
         {-7.82f, -3.08f, 0.13f},
         {-2.72f, -0.13f, 2.33f},
         {-0.02f, 3.06f, 7.75f},
         {2.42f, 6.5f, 12.77f},
         {3.73f, 5.46f, 7.62f}},
        {{-4.86f, -4.23f, -3.74f, -3.21f},
         {-3.32f, -3.01f, -2.6f, -2.08f},
         {-9.5f, -4.58f, -1.8f, 0.99f},
         {-3.56f, -1.02f, 0.67f, 3.2f},
         {-0.81f, 1.84f, 4.5f, 9.33f},
         {1.64f, 2.1f, 2.54f, 3.05f},
         {2.5f, 2.79f, 3.04f, 3.33f}},
        {{-5.09f, -4.41f, -3.97f, -3.53f, -3.12f},
         {-3.4f, -3.1f, -2.8f, -2.43f, -2.02f},
         {-2.1f, -1.59f, -1.12f, -0.83f, -0.6f},
         {-0.27f, -0.1f, 0.02f, 0.11f, 0.22f},
         {0.7f, 0.9f, 1.14f, 1.47f, 1.84f},
         {1.58f, 1.95f, 2.32f, 2.7f, 3.13f},
         {2.45f, 2.69f, 2.92f, 3.12f, 3.43f}},
    },
};

// Legend texts of the first fifteen thresholds.
constexpr const char* equipartition_legend[descriptor_named_thresholds] = {
    "first equipartition threshold\n",       "second equipartition threshold\n",
    "third  equipartition thresholdf\n",     "fourth equipartition threshold\n",
    "fifth equipartition threshold\n",       "sixth equipartition threshold\n",
    "seventh equipartition threshold\n",     "eighth equipartition threshold\n",
    "ninth equipartition threshold\n",       "tenth equipartition threshold\n",
    "eleventh equipartition threshold\n",    "twelfth equipartition threshold\n",
    "thirteenth equipartition threshold\n",  "fourteenth equipartition threshold\n",
    "fifthteenth equipartition threshold\n",
};
// Entry k - 1 names the gap between thresholds k and k + 1, so the table is one shorter than the
// threshold tables: fifteen thresholds leave fourteen gaps.
constexpr const char* between_legend[descriptor_named_thresholds - 1] = {
    "fraction between first and second thresholds\n",
    "fraction between second and third thresholds\n",
    "fraction between third and fourth thresholds\n",
    "fraction between fourth and fifth thresholds\n",
    "fraction between fifth  and sixth thresholds\n",
    "fraction between sixth and seventh thresholds\n",
    "fraction between seventh and eighth thresholds\n",
    "fraction between eighth and ninth thresholds\n",
    "fraction between ninth and tenth thresholds\n",
    "fraction between tenth and eleventh thresholds\n",
    "fraction between eleventh  and twelfth thresholds\n",
    "fraction between twelfth and thirteenth thresholds\n",
    "fraction between thirteenth  and fourteenth thresholds\n",
    "fraction between fourteenth and fifteenth thresholds\n",
};
// Indexed by count - 1, because only the band above the last threshold is open at the top. A row
// with four thresholds prints the fourth text and no other.
constexpr const char* greater_legend[descriptor_named_thresholds] = {
    "fraction greater than first threshold\n",       "fraction greater than second threshold\n",
    "fraction greater than third threshold\n",       "fraction greater than fourth threshold\n",
    "fraction greater than fifth threshold\n",       "fraction greater than sixth threshold\n",
    "fraction greater than seventh threshold\n",     "fraction greater than eighth threshold\n",
    "fraction greater than ninth threshold\n",       "fraction greater than tenth threshold\n",
    "fraction greater than eleventh threshold\n",    "fraction greater than twelfth threshold\n",
    "fraction greater than thirteenth threshold\n",  "fraction greater than fourteenth threshold\n",
    "fraction greater than fifthteenth threshold\n",
};
// These are format strings, handed to append_format with one threshold value each. An entry must
// keep exactly one %f, since the compiler cannot check the arguments of a format chosen at run
// time.
constexpr const char* threshold_legend[descriptor_named_thresholds] = {
    "first threshold= %f\n",      "second threshold= %f\n",     "third  threshold= %f\n",
    "fourth threshold= %f\n",     "fifth threshold= %f\n",      "sixth threshold= %f\n",
    "seventh threshold= %f\n",    "eighth threshold= %f\n",     "ninth threshold= %f\n",
    "tenth threshold= %f\n",      "eleventh threshold= %f\n",   "twelfth threshold= %f\n",
    "thirteenth threshold= %f\n", "fourteenth threshold= %f\n", "fifthteenth threshold= %f\n",
};

// Declared apart from its definition because the attribute may not follow the parameter list of a
// function definition. It makes the compiler check literal formats (argument 2) against the values
// from argument 3 on.
void append_format(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a stack buffer first and goes to the heap only when the text is longer. When
// formatting fails, nothing is appended and out keeps what it had.
void append_format(std::string& out, const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up args, so a second pass over the same values needs its own copy.
  // Every way out of the function must end that copy too.
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    return;
  }
  // n leaves out the terminator, so 255 characters still fit the 256-byte buffer, while 256 would
  // be cut and take the heap path with 257 bytes.
  if (static_cast<std::size_t>(n) < sizeof small) {
    out.append(small, static_cast<std::size_t>(n));
  } else {
    std::vector<char> big(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, again);
    out.append(big.data(), static_cast<std::size_t>(n));
  }
  va_end(again);
}

// A column title: the prefix and the number ("p3", "%r4").
std::string column_name(const char* prefix, int k) {
  std::string name(prefix);
  name += std::to_string(k);
  return name;
}

// The row as it is written: pieces go to the stream at once (between the
// log lines of the work that makes them) and into both kept copies.
struct row_writer {
  std::FILE* file = nullptr;  // null: standard output
  std::string line;           // two decimals
  std::string full;           // full precision

  // Writes to the stream only. Text sent this way, such as the closing line end, does not reach
  // the two kept copies.
  void emit(const std::string& text) const {
    if (file != nullptr)
      std::fputs(text.c_str(), file);
    else
      write_output(text);
  }
  // Formats the same values twice, so both formats must take the same number and types of
  // arguments in the same order. The stream gets the two-decimal text; the full-precision text is
  // only collected for the calculation object.
  template <class... A>
  void piece(const char* two_decimals, const char* full_precision, A... values) {
    std::string a, b;
    append_format(a, two_decimals, values...);
    append_format(b, full_precision, values...);
    emit(a);
    line += a;
    full += b;
  }
};

// Points of each patch 1 .. count; the largest is the first of the greatest.
void largest_patch(RunState& rs, const float* patch_numbers, int n, int* size) {
  *size = 0;
  // Without patches the size stays 0 and nothing is logged; the caller then prints a share of 0.
  if (rs.patch_count < 1) return;
  // One slot more than there are patches, so that a patch number is its own index. Slot 0 is never
  // counted into.
  std::vector<int> points(static_cast<std::size_t>(rs.patch_count) + 1, 0);
  for (int i = 0; i < n; ++i) {
    const int p = static_cast<int>(patch_numbers[i]);
    // Points outside every patch carry a number below 1 and are left out. The upper test keeps the
    // index inside the vector.
    if (p >= 1 && p <= rs.patch_count) ++points[p];
  }
  // The strict comparison below keeps the lower number on a tie: patches of 5, 9 and 9 points give
  // patch 2 with 9 points.
  int best = 1;
  for (int p = 2; p <= rs.patch_count; ++p)
    if (points[p] > points[best]) best = p;
  *size = points[best];
  object_log(rs.handle, "biggest patch is patch %d with %d points\n", best, points[best]);
}

// Reads the descriptor settings of the calculation object into the run.
int read_settings(RunState& rs) {
  const object_handle h = rs.handle;
  // The fallback text is also the marker descriptor_block compares with to choose standard output,
  // so the two literals must stay the same.
  if (pbq_get_descriptor_output(rs.descriptor_output, h) != 1 || rs.descriptor_output[0] == '\0')
    std::strcpy(rs.descriptor_output, "standard out");
  // The switch is set to 0 on the object once it has been read, so a request for a header serves
  // one row. If the object has no switch, rs.descriptor_header keeps its value.
  if (pbq_has_descriptor_header(h) == 1) {
    pbq_get_descriptor_header(&rs.descriptor_header, h);
    pbq_set_descriptor_header(0, h);
  }
  // Without a scheme the accessible surface and its table serve.
  if (pbq_get_descriptor_scheme(&rs.descriptor_surface_kind, h) != 1 ||
      (rs.descriptor_surface_kind != 1 && rs.descriptor_surface_kind != 2))
    rs.descriptor_surface_kind = 1;
  rs.threshold_count = std::max(pbq_get_threshold_count(h), 0);
  rs.default_thresholds_on = pbq_has_threshold_number(h) == 1 ? 1 : 0;
  rs.threshold_number = 0;
  if (rs.default_thresholds_on) pbq_get_threshold_number(&rs.threshold_number, h);
  std::fill(std::begin(rs.thresholds), std::end(rs.thresholds), 0.0f);
  bool given = false;
  if (rs.threshold_count != 0 && !rs.default_thresholds_on) {
    pbq_get_thresholds(rs.thresholds, h);
    given = true;
  }
  // A listed count comes first, then the threshold number, then 4, and the result is capped at 20.
  // For example, no list and a threshold number of 5 give 5, neither gives 4, and a list of 30
  // gives 20.
  int count = rs.threshold_count;
  if (rs.default_thresholds_on && count == 0) count = rs.threshold_number;
  if (count <= 0) count = 4;
  count = std::min(count, descriptor_max_thresholds);
  // With neither listed thresholds nor a threshold number, the defaults of
  // the molecule's charge class serve.
  if (!given && !rs.default_thresholds_on) rs.default_thresholds_on = 1;
  toolkit_print("THRESHOLD NUMBER= %d, default= %d\n", count, pbq_has_threshold_number(h) == 1 ? 1 : 0);
  return count;
}

}  // namespace

// Rounds on the magnitude and puts the sign back afterwards, so that halves move away from zero on
// both sides: 1.5 gives 2, -1.5 gives -2, 0.4 gives 0 and 5.2 is limited to 3.
int descriptor_charge_class(float charge_sum) {
  int q = static_cast<int>(std::fabs(charge_sum) + 0.5f);
  if (charge_sum < 0.0f) q = -q;
  return std::clamp(q, -3, 3);
}

bool default_descriptor_thresholds(int table, int count, int charge_class, float* out) {
  if (table < 1 || table > 2 || count < 2 || count > 5 || charge_class < -3 || charge_class > 3) return false;
  // The three arguments are shifted to start at 0. Table 2, count 3 and class -1 select [1][1][2],
  // which holds -7.82, -3.08 and 0.13.
  const float* v = default_thresholds[table - 1][count - 2][charge_class + 3];
  // Only count values are written. The entries of out behind them stay as they are, and
  // descriptor_block uses the next two for the patch thresholds.
  std::copy(v, v + count, out);
  return true;
}

// A name longer than 15 characters keeps its start and its end: "/data/ligand_conformer_12.pdb"
// becomes "ligan...rmer_12", which is 5 + 3 + 7 characters. A null name gives 15 blanks.
std::string descriptor_name_field(const char* file_name) {
  std::string name = file_name != nullptr ? file_name : "";
  // The directory goes first, so that a dot in it is not taken for the start of an extension:
  // "run.1/mol" gives "mol".
  const std::size_t slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  if (name.size() <= 15) return name + std::string(15 - name.size(), ' ');
  return name.substr(0, 5) + "..." + name.substr(name.size() - 7);
}

// The columns must follow the order and widths of the pieces in descriptor_block. The title "%7s,"
// is as wide as the value " %6.2f,", and "%5s," as wide as " %4.2f,". One more %r column than
// thresholds is needed, since four thresholds cut the potentials into five bands.
std::string descriptor_header_line(int count, bool patch_columns, bool shape) {
  std::string s = "MOLECULE NAME,  Solv. E., AsumQ,  sumQ, s. area,";
  if (patch_columns)
    for (int k = 1; k <= count; ++k) append_format(s, "%7s,", column_name("p", k).c_str());
  for (int k = 1; k <= count + 1; ++k) append_format(s, "%5s,", column_name("%r", k).c_str());
  s += " #pch-, %#1-, #pch+, %#1+";
  if (shape) s += ",0.01v,   q1,   q2,   q3,   o1,   o2,   o3";
  return s;
}

// Reads the thresholds, the two patch thresholds behind them and the option flags from rs, so
// descriptor_block must have settled all of these before the call.
std::string descriptor_legend(const RunState& rs, int count) {
  const int named = std::min(count, descriptor_named_thresholds);
  std::string s = "KALMORA DESCRIPTOR FILE\n\nCOMMA SEPARATED FORMAT:\n";
  s += "filename\nsolvation energy\nsum of absolute value of charges\nsum of charges\nsurface area\n";
  if (rs.patch_columns)
    for (int k = 0; k < named; ++k) s += equipartition_legend[k];
  if (count >= 1) {
    s += "fraction less than first threshold\n";
    // The second limit keeps k - 1 inside the fourteen gap texts when a row has more than fifteen
    // thresholds.
    for (int k = 1; k <= count - 1 && k < descriptor_named_thresholds; ++k) s += between_legend[k - 1];
    if (count <= descriptor_named_thresholds) s += greater_legend[count - 1];
  }
  s += "number of negative patches\nfractional area of largest negative patch\n";
  s += "number of postive patches\nfractional area of largest postive patch\n";
  if (rs.shape_mode != 0) s += "Seven shape moments (volume, quadrapole(3), octapole(3)\n";
  s += "\nPARAMETERS:\n";
  if (rs.descriptor_surface_kind == 2) s += "Type of surface = Molecular\n";
  if (rs.descriptor_surface_kind == 1) s += "Type of surface = Accessible\n";
  // Both spacings are exact in binary, so plain equality works for them. Any other spacing leaves
  // the resolution line out.
  if (rs.potential_grid.spacing == 1.0f) s += "Surface resolution=coarse\n";
  if (rs.potential_grid.spacing == 0.5f) s += "Surface resolution=fine\n";
  for (int k = 0; k < named; ++k) append_format(s, threshold_legend[k], rs.thresholds[k]);
  // The patch thresholds sit directly behind the count surface thresholds, negative first, so
  // rs.thresholds needs room for count + 2 values.
  append_format(s, "negative patch threshold= %f\n", rs.thresholds[count]);
  append_format(s, "positive patch threshold= %f\n", rs.thresholds[count + 1]);
  if (rs.default_thresholds_on) s += "Surface thresholds set to defaults for charge state of each molecule\n";
  if (!rs.patch_threshold_override) s += "Patch thresholds set to upper and lower surface thresholds\n";
  s += "\nDESCRIPTORS:\n";
  return s;
}

bool descriptor_block(RunState& rs) {
  const object_handle h = rs.handle;
  const int count = read_settings(rs);

  // Charges first: the default thresholds follow the molecule's charge.
  double abs_sum = 0.0, sum = 0.0;
  // Summed in double to limit rounding over many atoms. Missing charges count as 0, which later
  // sends the row to the branch without surface work.
  for (int a = 0; a < rs.atom_count; ++a) {
    const float q = rs.atom_charges != nullptr ? rs.atom_charges[a] : 0.0f;
    abs_sum += std::fabs(q);
    sum += q;
  }
  if (rs.default_thresholds_on)
    default_descriptor_thresholds(rs.descriptor_surface_kind, count,
                                  descriptor_charge_class(static_cast<float>(sum)), rs.thresholds);
  float value = 0.0f;
  rs.patch_threshold_override = 0;
  // By default negative patches start from the lowest surface threshold and positive ones from the
  // highest. With four thresholds, entry 4 copies entry 0 and entry 5 copies entry 3. This has to
  // follow the filling of the defaults, or old values would be copied.
  rs.thresholds[count] = rs.thresholds[0];
  rs.thresholds[count + 1] = rs.thresholds[count - 1];
  // Either patch threshold given on the object replaces its copy and sets the override flag, which
  // makes the legend drop its line about patch thresholds taken from the surface thresholds.
  if (pbq_has_negative_threshold(h) == 1 && pbq_get_negative_threshold(&value, h) == 1) {
    rs.thresholds[count] = value;
    rs.patch_threshold_override = 1;
  }
  if (pbq_has_positive_threshold(h) == 1 && pbq_get_positive_threshold(&value, h) == 1) {
    rs.thresholds[count + 1] = value;
    rs.patch_threshold_override = 1;
  }
  rs.shape_mode = 0;
  if (pbq_has_shape_descriptor(h) == 1) pbq_get_shape_descriptor(&rs.shape_mode, h);
  rs.patch_columns = pbq_want_patch_columns(h) > 0 ? 1 : 0;

  // The output.
  row_writer out;
  const bool to_stdout = std::strcmp(rs.descriptor_output, "standard out") == 0;
  const std::string header = descriptor_header_line(count, rs.patch_columns != 0, rs.shape_mode != 0);
  if (to_stdout) {
    if (rs.descriptor_header) toolkit_print("%s\n", header.c_str());
  } else {
    // With the header switch on, the file starts anew and gets the legend; otherwise the row is
    // added behind the earlier ones.
    out.file = open_file_shared(rs.descriptor_output, rs.descriptor_header ? "w" : "a");
    if (out.file == nullptr) {
      object_log(h, "Cannot open file %s\n", rs.descriptor_output);
      // The purge releases the named arrays the run works with, so the caller may not go on with
      // rs after false.
      purge_memory_table(h);
      object_log(h, "exiting PBQ\n");
      return false;
    }
    if (rs.descriptor_header) {
      std::fputs(descriptor_legend(rs, count).c_str(), out.file);
      std::fputs(header.c_str(), out.file);
      std::fputs("\n", out.file);
    }
    toolkit_print("Calculating descriptors for %s\n",
                  rs.current_molecule_file ? rs.current_molecule_file : "");
  }
  if (rs.current_molecule_file != nullptr) {
    // The pointer is moved forward inside the same string, so there is nothing to free, but later
    // users of rs.current_molecule_file see the name without its directory.
    const char* slash = std::strrchr(rs.current_molecule_file, '/');
    if (slash != nullptr) rs.current_molecule_file = const_cast<char*>(slash + 1);
  }
  const std::string name = descriptor_name_field(rs.current_molecule_file);
  // The name field is always 15 characters long, so 16 bytes take in the terminator.
  std::memcpy(rs.molecule_name_field, name.c_str(), 16);

  const float abs_q = static_cast<float>(abs_sum), sum_q = static_cast<float>(sum);
  if (abs_q == 0.0f) rs.solvation_kcal = 0.0f;
  out.piece("%s,  %6.2f, %5.2f, %5.2f,", "%s,  %f, %f, %f,", name.c_str(),
            static_cast<double>(rs.solvation_kcal), static_cast<double>(abs_q), static_cast<double>(sum_q));

  // The test uses the absolute sum: a molecule with charges +1 and -1 has a net charge of 0 but
  // still gets its surface columns. Only one without any charge is skipped.
  if (find_substring("patch", rs.descriptor_scheme) != 0 && abs_q > 0.0f) {
    init_grid_record(h, &rs.descriptor_grid, rs.potential_grid, 1);
    // The two output pairs trade places with the surface kind: the wanted set goes to
    // rs.surface_atoms, the other to these locals, which are not read again.
    atom_record* other = nullptr;
    int other_count = 0;
    if (rs.descriptor_surface_kind == 2)
      build_surfaces("mol", rs.atoms, rs.atom_radii, rs.atom_count, &other, &other_count, &rs.surface_atoms,
                     &rs.surface_atom_count, &rs.descriptor_grid, h);
    else
      build_surfaces("acc", rs.atoms, rs.atom_radii, rs.atom_count, &rs.surface_atoms, &rs.surface_atom_count,
                     &other, &other_count, &rs.descriptor_grid, h);
    const int n = std::max(rs.surface_atom_count, 0);
    const float spacing = rs.potential_grid.spacing;
    // The area is a fixed share of spacing squared for each surface point, and the share depends
    // on the spacing. For example, 1000 points at spacing 0.5 give 0.5 * 0.678 * 0.5 * 1000 =
    // 169.5.
    const float factor = spacing == 1.0f ? 0.69156f : 0.678f;
    out.piece(" %7.2f,", " %f,", static_cast<double>(spacing * factor * spacing * static_cast<float>(n)));

    rs.atom_potentials =
        static_cast<float*>(malloc_Z_plain(h, std::max(n, 1), 4, "apot", rs.atom_potentials));
    rs.atom_energies = static_cast<float*>(malloc_Z_zeroed(h, std::max(n, 1), 4, "apen", rs.atom_energies));
    // The per-atom arrays are borrowed here: one holds the potential at each surface point, the
    // other its patch number. Per-atom potentials and energies stored there earlier are lost.
    float* potential = rs.atom_potentials;
    float* patch = rs.atom_energies;
    std::fill(potential, potential + n, 0.0f);
    grid_to_points(rs.surface_atoms, n, potential, rs.potential_grid, points_atoms_linear);

    if (rs.patch_columns) {
      // Sorting breaks the match between potential[i] and surface point i, so the unsorted values
      // wait in patch and are put back before the bands and patches are worked out.
      std::copy(potential, potential + n, patch);
      rs.sort_index =
          static_cast<std::int32_t*>(malloc_Z_zeroed(h, std::max(n, 1), 4, "ipot", rs.sort_index));
      for (int i = 0; i < n; ++i) rs.sort_index[i] = i;
      if (n > 1) quicksort_float_pair(potential, rs.sort_index, 0, n - 1);
      for (int k = 0; k < count; ++k) {
        // Picks the values that split the sorted potentials into count + 1 equal parts: 1000
        // points and four thresholds read entries 200, 400, 600 and 800. The product is formed in
        // 64 bits so that it cannot overflow with many points.
        const float v = n > 0 ? potential[(static_cast<std::int64_t>(k + 1) * n) / (count + 1)] : 0.0f;
        out.piece(" %6.2f,", " %f,", static_cast<double>(v));
      }
      std::copy(patch, patch + n, potential);
      std::fill(patch, patch + n, 0.0f);
      rs.sort_index = static_cast<std::int32_t*>(release_pointer(h, rs.sort_index));
    }

    // Bands: below the first threshold, between neighbours (the lower edge
    // belongs to the band above it), and from the last one up.
    const float f = n > 0 ? 1.0f / static_cast<float>(n) : 0.0f;
    // The has_lo and has_hi flags open a band at one end. With thresholds -1 and 1, the potentials
    // -2, -1, 0 and 1 give the fractions 0.25, 0.50 and 0.25. When the thresholds rise, each point
    // falls into exactly one band.
    auto band = [&](bool has_lo, float lo, bool has_hi, float hi) {
      int in = 0;
      for (int i = 0; i < n; ++i) in += (!has_lo || potential[i] >= lo) && (!has_hi || potential[i] < hi);
      out.piece(" %4.2f,", " %f,", static_cast<double>(static_cast<float>(in) * f));
    };
    band(false, 0.0f, true, rs.thresholds[0]);
    for (int k = 0; k <= count - 2; ++k) band(true, rs.thresholds[k], true, rs.thresholds[k + 1]);
    band(true, rs.thresholds[count - 1], false, 0.0f);

    int size = 0;
    count_potential_patches(rs.surface_atoms, potential, patch, n, &rs.descriptor_grid, rs.thresholds[count],
                            &rs.patch_count, -1);
    object_log(h, "number of patches = %d\n", rs.patch_count);
    largest_patch(rs, patch, n, &size);
    // The share is taken of all surface points, not just those in patches. It must be written
    // before the second search, which overwrites rs.patch_count.
    out.piece("  %4d, %4.2f,", "  %d, %f,", rs.patch_count,
              static_cast<double>(static_cast<float>(size) * f));

    // Numbers left from the negative patches would otherwise be counted as members of positive
    // ones by largest_patch.
    std::fill(patch, patch + n, 0.0f);
    count_potential_patches(rs.surface_atoms, potential, patch, n, &rs.descriptor_grid,
                            rs.thresholds[count + 1], &rs.patch_count, 1);
    object_log(h, "number of patches = %d\n", rs.patch_count);
    largest_patch(rs, patch, n, &size);
    // No comma at the end: this is the last column unless shape moments follow, and their piece
    // begins with one.
    out.piece("  %4d, %4.2f", "  %d, %f", rs.patch_count, static_cast<double>(static_cast<float>(size) * f));
  } else {
    // A row without surface work still has every column of the header.
    out.piece(" %7.2f,", " %f,", 0.0);
    if (rs.patch_columns)
      for (int k = 0; k < count; ++k) out.piece(" %6.2f,", " %f,", 0.0);
    for (int k = 0; k <= count; ++k) out.piece(" %4.2f,", " %f,", 0.0);
    out.piece("  %4d, %4.2f,", "  %d, %f,", 0, 0.0);
    out.piece("  %4d, %4.2f", "  %d, %f", 0, 0.0);
  }

  if (rs.shape_mode != 0) {
    static constexpr const char* kinds[] = {"atoms", "bonds", "full"};
    shape_moment_set shape{};
    // Modes 1 to 3 select "atoms", "bonds" and "full". Any other non-zero mode writes seven zeros,
    // so that the row still matches its header. The molecule object is scratch and is freed as
    // soon as the moments are in shape.
    if (rs.shape_mode >= 1 && rs.shape_mode <= 3) {
      const object_handle mol = km_create_molecule();
      atom_array_to_molecule(mol, rs.atoms, rs.atom_count);
      molecule_gaussian_frame(mol, kinds[rs.shape_mode - 1], &shape);
      km_free_molecule(mol);
    }
    std::memcpy(rs.shape_record, &shape, sizeof shape);
    // The volume is scaled by 0.01, as the title "0.01v" says, so a volume of 350 prints as 3.50.
    out.piece(", %4.2f, %4.2f, %4.2f, %4.2f, %4.2f, %4.2f, %4.2f", ", %f, %f, %f, %f, %f, %f, %f",
              static_cast<double>(0.01f * shape.volume), static_cast<double>(shape.second[0]),
              static_cast<double>(shape.second[1]), static_cast<double>(shape.second[2]),
              static_cast<double>(shape.third[0]), static_cast<double>(shape.third[1]),
              static_cast<double>(shape.third[2]));
  }
  out.emit("\n");
  // Both copies are stored without a line end, since that went only to the stream.
  pbq_set_descriptor_line(out.line.c_str(), h);
  pbq_set_descriptor_line_full(out.full.c_str(), h);
  if (!to_stdout) close_file_name(rs.descriptor_output);
  return true;
}

}  // namespace pbq
