// The PBQ parameter language: single command lines against the records they
// become, the line reader's rules, whole texts and parameter files.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "front_fixture.h"
#include "pbq/foundation/filereg.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/queues.h"
#include "pbq/front/calc_object.h"
#include "pbq/front/control.h"

using namespace pbq;

namespace {

// Fixture for the parser tests: one object that owns the parser's memory, and one Control that
// successive parses refill or extend. Most tests parse a text and then compare the command list,
// through codes() and positions(), with the section records it points to.
class ParserTest : public FrontTest {
 protected:
  void SetUp() override {
    FrontTest::SetUp();
    owner_ = pbq_create();
  }
  // The length decides how the second argument is read: positive means that many characters of
  // text, zero means a file name, negative means no text at all. An empty string passed here would
  // therefore be taken as a file name. Reset 1 starts a new list; 0 appends to the one in c_.
  int parse(const std::string& text, int reset = 1) {
    return pbq_read_parameter_file(owner_, text.c_str(), &c_, reset, static_cast<int>(text.size()));
  }
  // The command list is a pair of parallel arrays in the order of the text: contype holds the
  // section code, conpos the index in that section's own array. Codes 7, 7, 2 with positions 0, 1,
  // 0 mean physics[0], physics[1], epsmodel[0].
  std::vector<int> codes() const { return {c_.list.contype, c_.list.contype + c_.list.num}; }
  std::vector<int> positions() const { return {c_.list.conpos, c_.list.conpos + c_.list.num}; }

  object_handle owner_ = 0;
  // Zeroed so that the first parse starts from null arrays and zero counts.
  Control c_{};
};

// The type text of command i (the model for a dielectric model command).
std::string type_of(const Control& c, int i) {
  // k counts within one section, not along the whole list, so it is valid only for the array that
  // contype[i] selects.
  const int k = c.list.conpos[i];
  switch (c.list.contype[i]) {
    case section::center: return c.center[k].type;
    case section::dielectric_model: return c.epsmodel[k].model;
    case section::input: return c.input[k].type;
    case section::output: return c.output[k].type;
    case section::grid: return c.grid[k].type;
    case section::boundary: return c.boundary[k].type;
    case section::physics: return c.physics[k].type;
    case section::action: return c.action[k].type;
    case section::flow: return c.flow[k].type;
    case section::macro: return c.macro[k].type;
  }
  // Returned for a code outside the ten sections; no expected type in the tests equals it, so such
  // an entry fails the comparison.
  return "?";
}

// One row of the command table: a single line and what its first list entry must become.
struct LineCase {
  const char* line;
  int code;
  // The canonical name stored in the record, which often differs from the wording of the line:
  // "boundary gridB" is stored as "previous", "action display_memory" as "memory".
  const char* type;
  // Further checks on the record's values. A nullptr makes an empty function, which the loop tests
  // for before calling.
  std::function<void(const Control&)> check;
};

}  // namespace

TEST_F(ParserTest, CommandLinesBecomeTheirRecords) {
  // Each row is parsed on its own with a reset, so its record is at index 0 of its section. The
  // rows cover spelling variants (colon, blank or equals sign after the section word, underscores
  // for blanks), the values taken from the line, and the defaults for what it leaves out.
  const std::vector<LineCase> cases = {
      {"action: noforces\n", section::action, "noforces", nullptr},
      {"action: forces\n", section::action, "forces", nullptr},
      {"action no surface charge\n", section::action, "noscharge", nullptr},
      {"action surface charge\n", section::action, "scharge", nullptr},
      {"action uniform lookup\n", section::action, "uniform", nullptr},
      {"action no uniform lookup\n", section::action, "nouniform", nullptr},
      {"action display_memory\n", section::action, "memory", nullptr},
      {"action: solve\n", section::action, "solve",
       [](const Control& c) { EXPECT_EQ(c.action[0].value + c.action[0].first + c.action[0].second, 0); }},
      {"action solve, solvation, convergence=0.05, iterations=12\n", section::action, "solve",
       [](const Control& c) {
         // The generic fields get their meaning from the action: for solve, value is the
         // convergence, first the iteration limit and second the solvation flag. The bare solve
         // above leaves all three at zero.
         EXPECT_FLOAT_EQ(c.action[0].value, 0.05f);
         EXPECT_EQ(c.action[0].first, 12);
         EXPECT_EQ(c.action[0].second, 1);
       }},
      {"action swap maps\n", section::action, "swap maps", nullptr},
      {"action subtract maps\n", section::action, "subtract maps", nullptr},
      {"action expand map 33 45 65\n", section::action, "expand map",
       [](const Control& c) {
         // For expand map the same integer fields hold the three grid sizes in the order written.
         EXPECT_EQ(c.action[0].first, 33);
         EXPECT_EQ(c.action[0].second, 45);
         EXPECT_EQ(c.action[0].third, 65);
       }},
      {"action rotate 7\n", section::action, "rotate",
       [](const Control& c) { EXPECT_EQ(c.action[0].first, 7); }},
      {"action translate_y -1.5\n", section::action, "translate_y",
       [](const Control& c) { EXPECT_FLOAT_EQ(c.action[0].value, -1.5f); }},
      {"action translate_0\n", section::action, "translate_0", nullptr},
      {"action what\n", section::action, " ", nullptr},
      {"dielectric model=gaussian_cut\n", section::dielectric_model, "gaussian cutoff",
       [](const Control& c) {
         // Defaults depend on the model: the cutoff is 0.5 here but 0.25 for the plain gaussian,
         // and smoothing is "discrete" when none is given.
         EXPECT_FLOAT_EQ(c.epsmodel[0].cutoff, 0.5f);
         EXPECT_STREQ(c.epsmodel[0].smoothing, "discrete");
       }},
      {"dielectric model=gaussian\n", section::dielectric_model, "gaussian exponential",
       [](const Control& c) { EXPECT_FLOAT_EQ(c.epsmodel[0].cutoff, 0.25f); }},
      {"dielectric model=gaussian_exp, exponential factor=2, interpolation_method=0.5, charge_width=1.1\n",
       section::dielectric_model, "gaussian exponential",
       [](const Control& c) {
         // The models share the fields of one record: for the exponential Gaussian the
         // interpolation_method value is stored in cutoff and charge_width in probe_radius.
         EXPECT_FLOAT_EQ(c.epsmodel[0].exponential_factor, 2.0f);
         EXPECT_FLOAT_EQ(c.epsmodel[0].cutoff, 0.5f);
         EXPECT_FLOAT_EQ(c.epsmodel[0].probe_radius, 1.1f);
       }},
      {"dielectric model=vanderwaals\n", section::dielectric_model, "vanderwaals",
       [](const Control& c) { EXPECT_EQ(c.epsmodel[0].probe_radius, 0.0f); }},
      {"dielectric model=molecular,smoothing=harmonic\n", section::dielectric_model, "molecular",
       [](const Control& c) {
         EXPECT_STREQ(c.epsmodel[0].smoothing, "harmonic");
         // No probe was given, so the molecular model takes 1.4; the vanderwaals model above gets
         // 0.
         EXPECT_FLOAT_EQ(c.epsmodel[0].probe_radius, 1.4f);
       }},
      {"dielectric model: probe=1.6, smoothing=arithmetic\n", section::dielectric_model, "molecular",
       [](const Control& c) {
         // A probe radius without a model name is enough to select the molecular model.
         EXPECT_FLOAT_EQ(c.epsmodel[0].probe_radius, 1.6f);
         EXPECT_STREQ(c.epsmodel[0].smoothing, "arithmetic");
       }},
      {"physical properties: interior dielectric=2.0\n", section::physics, "epsin",
       [](const Control& c) { EXPECT_FLOAT_EQ(c.physics[0].interior_dielectric, 2.0f); }},
      {"physical properties: temperature= 310\n", section::physics, "temp",
       [](const Control& c) { EXPECT_FLOAT_EQ(c.physics[0].temperature, 310.0f); }},
      {"boundary=dipolar\n", section::boundary, "dipolar", nullptr},
      {"boundary zero\n", section::boundary, "zero", nullptr},
      {"boundary gridB\n", section::boundary, "previous", nullptr},
      {"boundary coulombic\n", section::boundary, "full", nullptr},
      {"boundary file=b.grd\n", section::boundary, "file",
       [](const Control& c) { EXPECT_STREQ(c.boundary[0].fname, "b.grd"); }},
      {"grid:quadratic interpolation\n", section::grid, "quadratic_interp", nullptr},
      {"grid linear interpolation\n", section::grid, "linear_interp", nullptr},
      {"grid:spacing=0.50\n", section::grid, "spacing",
       [](const Control& c) { EXPECT_FLOAT_EQ(c.grid[0].spacing, 0.5f); }},
      {"grid:buffer distances=2 3 4\n", section::grid, "buffer distances",
       [](const Control& c) { EXPECT_FLOAT_EQ(c.grid[0].buffer_distances[2], 4.0f); }},
      {"grid buffer points 5 6 7\n", section::grid, "buffer points",
       [](const Control& c) { EXPECT_EQ(c.grid[0].buffer_points[1], 6); }},
      {"grid dimensions 65 33 17\n", section::grid, "dimensions",
       [](const Control& c) { EXPECT_EQ(c.grid[0].dimensions[2], 17); }},
      {"grid extents=10.5 11 12\n", section::grid, "extents",
       [](const Control& c) { EXPECT_FLOAT_EQ(c.grid[0].extents[0], 10.5f); }},
      {"grid offset=0.25 0.5 0\n", section::grid, "fractional offset",
       [](const Control& c) { EXPECT_FLOAT_EQ(c.grid[0].offset[1], 0.5f); }},
      {"input atoms, file=a.pdb\n", section::input, "atoms",
       [](const Control& c) { EXPECT_STREQ(c.input[0].format, "pdb"); }},
      {"input list of atoms, file=l\n", section::input, "list_of_pdb", nullptr},
      {"input binary list of atoms, file=l\n", section::input, "binary_list_of_pdb", nullptr},
      {"input target atoms, file=t\n", section::input, "target_atoms", nullptr},
      {"input charges, file=q.crg\n", section::input, "charges",
       [](const Control& c) { EXPECT_STREQ(c.input[0].format, "delphi"); }},
      {"input gaussian widths, file=w\n", section::input, "gaussian widths", nullptr},
      {"input gaussian prefactors, file=p\n", section::input, "gaussian prefactors", nullptr},
      {"input grid, file=g\n", section::input, "grid",
       [](const Control& c) { EXPECT_STREQ(c.input[0].format, "default"); }},
      {"input atoms, format=macromodel, file=m\n", section::input, "atoms",
       [](const Control& c) { EXPECT_STREQ(c.input[0].format, "macromodel"); }},
      {"output result, type=grid energy, file=e.txt\n", section::output, "result",
       [](const Control& c) { EXPECT_STREQ(c.output[0].format, "grid_energy"); }},
      {"output result, type=forces, file=f.txt\n", section::output, "forces",
       [](const Control& c) { EXPECT_STREQ(c.output[0].format, "graspvector"); }},
      {"output result, type=force, file=f.txt\n", section::output, "result",
       [](const Control& c) { EXPECT_STREQ(c.output[0].format, "force"); }},
      {"output result, type=charge squared, file=q\n", section::output, "result",
       [](const Control& c) { EXPECT_STREQ(c.output[0].format, "qq"); }},
      {"output atoms, format=extendedpdb1, file=o.pdb\n", section::output, "atoms",
       [](const Control& c) { EXPECT_STREQ(c.output[0].format, "charge and radii pdb"); }},
      {"output grid, format=binarydelphi, access=overwrite, file=p\n", section::output, "grid",
       [](const Control& c) {
         // Formats are stored under a canonical name as well: binarydelphi becomes delphi_binary.
         EXPECT_STREQ(c.output[0].format, "delphi_binary");
         EXPECT_STREQ(c.output[0].access, "overwrite");
       }},
      {"output surface, file=s\n", section::output, "surface", nullptr},
      {"output boundary points, file=s\n", section::output, "boundary points", nullptr},
      {"center=1.5 -2 3\n", section::center, "xyz",
       [](const Control& c) { EXPECT_FLOAT_EQ(c.center[0].y, -2.0f); }},
      {"center: molecule\n", section::center, "all of molecule", nullptr},
      {"center: molecule:5-20\n", section::center, "fraction of molecule",
       [](const Control& c) {
         // Atoms are numbered from 1 in the text and from 0 in the record, both ends included:
         // 5-20 becomes 4 and 19. A single number such as molecule:7 sets both ends to 6, which
         // the next row checks as the sum 12.
         EXPECT_EQ(c.center[0].first_atom, 4);
         EXPECT_EQ(c.center[0].last_atom, 19);
       }},
      {"center molecule:7\n", section::center, "fraction of molecule",
       [](const Control& c) { EXPECT_EQ(c.center[0].first_atom + c.center[0].last_atom, 12); }},
      {"center sync\n", section::center, "synch", nullptr},
      {"center synchvalues: 1 2 3\n", section::center, "synchvalues",
       [](const Control& c) { EXPECT_FLOAT_EQ(c.center[0].z, 3.0f); }},
      {"center synchatom=10\n", section::center, "synchatom",
       [](const Control& c) { EXPECT_EQ(c.center[0].first_atom, 9); }},
      {"center nosync\n", section::center, "nosynch", nullptr},
      // The most negative number has no index below it: it stays negative.
      {"center: molecule:1:-2147483648-5\n", section::center, "fraction of molecule",
       [](const Control& c) {
         // Subtracting 1 from INT32_MIN would overflow a signed integer, and a wrapped result
         // would turn up as INT32_MAX, a huge valid-looking index.
         EXPECT_EQ(c.center[0].first_atom, INT32_MIN);
         EXPECT_LT(c.center[0].last_atom, INT32_MAX);
       }},
      {"center synchatom=-2147483648\n", section::center, "synchatom",
       [](const Control& c) { EXPECT_EQ(c.center[0].first_atom, INT32_MIN); }},
      {"flow goto here  \n", section::flow, "goto",
       [](const Control& c) { EXPECT_STREQ(c.flow[0].label, "here  \n"); }},
      {"flow label:here  \n", section::flow, "label",
       [](const Control& c) { EXPECT_STREQ(c.flow[0].label, "here  \n"); }},
      {"flow do list\n", section::flow, "dolist", nullptr},
      {"flow end_list\n", section::flow, "endlist", nullptr},
      {"macro binding\n", section::macro, "binding", nullptr},
      {"macro focussing\n", section::macro, "focussing", nullptr},
      {"macro test\n", section::macro, "test", nullptr},
      {"macro random rotate=12\n", section::macro, "random",
       [](const Control& c) {
         // A random macro fills two records, the first for rotations and the second for
         // translations. Here only the first has a count to check, and the mode of the second
         // stays 0.
         EXPECT_EQ(c.macro[0].count, 12);
         EXPECT_EQ(c.macro[1].mode, 0);
       }},
      {"macro random translations=4\n", section::macro, "random",
       [](const Control& c) {
         // A translation count goes into the second record, and the modes of the two records then
         // add up to 2.
         EXPECT_EQ(c.macro[1].count, 4);
         EXPECT_EQ(c.macro[0].mode + c.macro[1].mode, 2);
       }},
      {"macro duplex random\n", section::macro, "duplex",
       [](const Control& c) { EXPECT_EQ(c.macro[0].count + c.macro[1].count, 2); }},
      {"macro duplex random=6 fake\n", section::macro, "duplex",
       [](const Control& c) {
         // The count after duplex random goes to the first record, while the word fake shows up as
         // mode 1 in the second. Without a number, the row above expects the two counts to add up
         // to 2.
         EXPECT_EQ(c.macro[0].count, 6);
         EXPECT_EQ(c.macro[0].mode, 0);
         EXPECT_EQ(c.macro[1].mode, 1);
       }},
  };
  for (const LineCase& t : cases) {
    SCOPED_TRACE(t.line);
    ASSERT_EQ(parse(t.line), 1);
    // At least one rather than exactly one, because a macro line makes two entries. It is fatal
    // since the next checks read entry 0.
    ASSERT_GE(c_.list.num, 1);
    EXPECT_EQ(c_.list.contype[0], t.code);
    EXPECT_EQ(c_.list.conpos[0], 0);
    EXPECT_EQ(type_of(c_, 0), t.type);
    if (t.check) t.check(c_);
  }
}

TEST_F(ParserTest, LinesThatBelongToNoSection) {
  // The section word has to open the line, after blanks at most: a tab, another word or an
  // exclamation mark before it hides the command. A section word alone is not always enough
  // either, as "grid energy please" is no grid command.
  for (const char* line :
       {"\tgrid spacing=0.5\n", "the grid spacing=0.5\n", "grid energy please\n", "! grid spacing=0.5\n",
        "  !action solve\n", "spacing grid\n", "\n", "   \n", "nothing=at all\n"}) {
    SCOPED_TRACE(line);
    // An unrecognised line is skipped, not an error, so the parse still returns 1.
    ASSERT_EQ(parse(line), 1);
    EXPECT_EQ(c_.list.num, 0);
  }
  ASSERT_EQ(parse("   grid spacing=0.5\n"), 1);  // blanks are no indentation problem
  ASSERT_EQ(c_.list.num, 1);
  EXPECT_FLOAT_EQ(c_.grid[0].spacing, 0.5f);
}

TEST_F(ParserTest, ForcesJobTextKeepsCommandOrder) {
  // The first line is a comment even though it contains a macro command, so it yields neither an
  // entry nor the spare records a macro brings.
  const std::string text =
      "!macro type=forces\n"
      "physical properties: interior dielectric=1.0\n"
      "physical properties: exterior dielectric=80.0\n"
      "dielectric model=gaussian_exp\n"
      "grid:spacing=0.50\n"
      "grid:buffer distances=2 2 2\n"
      "grid:quadratic interpolation\n"
      "boundary=dipolar\n"
      "action:forces\n"
      "action: solve\n";
  ASSERT_EQ(parse(text), 1);
  // Nine entries for the nine commands, in text order: 7 is physics, 2 the dielectric model, 5
  // grid, 6 boundary and 8 action. Order matters, since forces has to be seen before the solve it
  // applies to.
  EXPECT_EQ(codes(), (std::vector<int>{7, 7, 2, 5, 5, 5, 6, 8, 8}));
  EXPECT_EQ(positions(), (std::vector<int>{0, 1, 0, 0, 1, 2, 0, 0, 1}));
  EXPECT_FLOAT_EQ(c_.physics[1].exterior_dielectric, 80.0f);
  EXPECT_STREQ(c_.epsmodel[0].model, "gaussian exponential");
  EXPECT_STREQ(c_.action[1].type, "solve");
  EXPECT_EQ(c_.action_num, 2);
  // The action array keeps room for at least one record beyond the two in use, even without a
  // macro; the grid array has exactly the three it uses.
  EXPECT_GE(pointer_allocated_size(owner_, c_.action), 3 * static_cast<std::int64_t>(sizeof(control_action)));
  // No macro line: no spare records.
  EXPECT_EQ(pointer_allocated_size(owner_, c_.grid), 3 * static_cast<std::int64_t>(sizeof(control_grid)));
  EXPECT_EQ(find_pointer_by_name("a", owner_), nullptr);  // the line buffer is released
  // The array registered under this name has to be the one c_ points to now, after all the lines
  // have been added.
  EXPECT_EQ(find_pointer_by_name("Control->list.contype", owner_), c_.list.contype);

  // Appending keeps what is there; a reset starts over.
  ASSERT_EQ(parse("boundary zero\n", 0), 1);
  EXPECT_EQ(c_.list.num, 10);
  EXPECT_EQ(c_.list.contype[9], section::boundary);
  // The nine earlier entries remain and the new one is the second boundary record, hence position
  // 1. After the reset below, the same line is back at position 0.
  EXPECT_EQ(c_.list.conpos[9], 1);
  ASSERT_EQ(parse("boundary zero\n", 1), 1);
  EXPECT_EQ(c_.list.num, 1);
  EXPECT_EQ(c_.list.conpos[0], 0);
}

TEST_F(ParserTest, MacroLinesMakeTwoEntriesAndSpareRecords) {
  enable_log(owner_);
  take_output();
  ASSERT_EQ(parse("grid spacing=1\nmacro random rotate=3\naction solve\n"), 1);
  // The arrays are enlarged once for the whole text, so the message appears once.
  EXPECT_EQ(take_output(), "expanding control lists\n");
  // The macro line gives two neighbouring entries of code 10, at positions 0 and 1; the solve
  // after it is still action record 0.
  EXPECT_EQ(codes(), (std::vector<int>{5, 10, 10, 8}));
  EXPECT_EQ(positions(), (std::vector<int>{0, 0, 1, 0}));
  // Turns an allocation size in bytes into a number of records.
  const auto records = [&](const void* p, std::size_t size) {
    return pointer_allocated_size(owner_, p) / static_cast<std::int64_t>(size);
  };
  // One grid record in use plus one spare makes 2. The action array has its usual extra record as
  // well, so 1 + 1 + 1 = 3. The macro array holds its two records and gets no spare.
  EXPECT_EQ(records(c_.grid, sizeof(control_grid)), 2);
  EXPECT_EQ(records(c_.action, sizeof(control_action)), 3);
  EXPECT_EQ(records(c_.macro, sizeof(control_macro)), 2);
  // Sections that the text never mentions still get one record each, so a macro has a slot to fill
  // in any of them.
  for (const auto& [p, size] :
       std::vector<std::pair<const void*, std::size_t>>{{c_.flow, sizeof(control_flow)},
                                                        {c_.physics, sizeof(control_physics)},
                                                        {c_.boundary, sizeof(control_boundary)},
                                                        {c_.input, sizeof(control_input)},
                                                        {c_.output, sizeof(control_output)},
                                                        {c_.center, sizeof(control_center)},
                                                        {c_.epsmodel, sizeof(control_epsmodel)}})
    EXPECT_EQ(records(p, size), 1);
  EXPECT_STREQ(c_.grid[1].type, "");  // the spare is cleared
  // The spare is capacity only and does not count as a command.
  EXPECT_EQ(c_.grid_num, 1);

  // A macro alone: every spare is a cleared record, the action array's too.
  ASSERT_EQ(parse("macro binding\n"), 1);
  EXPECT_EQ(records(c_.action, sizeof(control_action)), 2);
  const control_action empty{};
  // Compared byte by byte, so a field left unset in a spare record is found whichever one it is.
  EXPECT_EQ(std::memcmp(&c_.action[0], &empty, sizeof empty), 0);
  EXPECT_EQ(std::memcmp(&c_.action[1], &empty, sizeof empty), 0);
  EXPECT_EQ(c_.output[0].fname, nullptr);
}

TEST_F(ParserTest, FileNamesAndTheirMessages) {
  // A comma ends the name. A bar ends it too, but only if a comma follows: "one|two.pdb, x" gives
  // "one", while "one|two.pdb" at the end of the line is kept whole. Blanks around the equals sign
  // are dropped.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"input atoms, file = mol.pdb\n", "mol.pdb"},        {"input atoms, file=mol.pdb\n", "mol.pdb"},
      {"input atoms, file=one.pdb, two.pdb\n", "one.pdb"}, {"input atoms, file=one|two.pdb, x\n", "one"},
      {"input atoms, file=one|two.pdb\n", "one|two.pdb"},
  };
  for (const auto& [line, name] : cases) {
    SCOPED_TRACE(line);
    ASSERT_EQ(parse(line), 1);
    ASSERT_NE(c_.input[0].fname, nullptr);
    EXPECT_STREQ(c_.input[0].fname, name);
    // The block fits the name and its terminator exactly, 8 bytes for "mol.pdb", so the newline of
    // the command line is not part of it.
    EXPECT_EQ(pointer_allocated_size(owner_, c_.input[0].fname),
              static_cast<std::int64_t>(std::strlen(name) + 1));
  }
  enable_log(owner_);
  take_output();
  ASSERT_EQ(parse("input atoms\noutput result, type=solvation\ngrid spacing=1\n"), 1);
  EXPECT_EQ(take_output(),
            "no file name found on input command! default may be assumed\n"
            "no file name found on output command! default may be assumed\n");
  EXPECT_EQ(c_.list.num, 3);  // both still recorded, and nothing else lost
  // A missing name is left as a null pointer, not an empty string, so code that uses the record
  // has to test for it.
  EXPECT_EQ(c_.input[0].fname, nullptr);
  EXPECT_EQ(c_.output[0].fname, nullptr);
  EXPECT_STREQ(c_.output[0].format, "solvation");
}

TEST_F(ParserTest, LongLinesAndLabelsStayInsideTheirFields) {
  // Both lengths go beyond what a fixed field can take: the path tests storage sized to the name,
  // the label a field of control_label_length characters.
  const std::string path(300, 'd');
  const std::string label(200, 'L');
  const std::string text = "output grid, file=" + path + "\nflow goto " + label + "\nflow label" +
                           std::string(150, '_') + "x\naction rotate\n" + "grid spacing\n";
  ASSERT_EQ(parse(text), 1);
  ASSERT_EQ(c_.list.num, 5);
  // File names are allocated to fit and keep all 300 characters. Labels are cut to
  // control_label_length - 1, which leaves room for the terminator.
  EXPECT_EQ(std::string(c_.output[0].fname), path);
  EXPECT_EQ(std::string(c_.flow[0].label), std::string(control_label_length - 1, 'L'));
  // No separator within reach: the label runs from the keyword's second letter.
  EXPECT_EQ(std::string(c_.flow[1].label).substr(0, 4), "abel");
  EXPECT_EQ(std::strlen(c_.flow[1].label), static_cast<std::size_t>(control_label_length - 1));
  // A command whose number is missing is still recorded, with zero as its value; the grid spacing
  // line below behaves in the same way.
  EXPECT_EQ(c_.action[0].first, 0);  // nothing after the word
  EXPECT_EQ(c_.grid[0].spacing, 0.0f);
}

TEST_F(ParserTest, TheReaderDropsBlanksAfterEqualsAndTheUnfinishedLastLine) {
  ASSERT_EQ(parse("grid spacing=   0.75\ngrid dimensions=9 9 9"), 1);
  // The dimensions line has no newline at its end and is dropped, so only the spacing line counts.
  ASSERT_EQ(c_.list.num, 1);
  EXPECT_FLOAT_EQ(c_.grid[0].spacing, 0.75f);

  // A negative length reads nothing, yet the call succeeds and the reset still takes effect: the
  // list is emptied and its array pointer is null.
  ASSERT_EQ(pbq_read_parameter_file(owner_, "grid spacing=1\n", &c_, 1, -1), 1);
  EXPECT_EQ(c_.list.num, 0);
  EXPECT_EQ(c_.list.contype, nullptr);
  // A positive length reads exactly that many characters.
  ASSERT_EQ(pbq_read_parameter_file(owner_, "grid spacing=1\nboundary zero\n", &c_, 1, 15), 1);
  // The first line is 15 characters long with its newline, so it is complete and the boundary line
  // is never reached.
  EXPECT_EQ(codes(), (std::vector<int>{section::grid}));
}

TEST_F(ParserTest, ExitEndsTheParseAfterItIsRecorded) {
  ASSERT_EQ(parse("action solve\naction: exit\ngrid spacing=1\n"), 1);
  // The exit is itself an entry, so a run can act on it; the grid line after it is not parsed.
  EXPECT_EQ(codes(), (std::vector<int>{8, 8}));
  EXPECT_STREQ(c_.action[1].type, "exit");
}

TEST_F(ParserTest, ParameterFiles) {
  const std::string dir = std::string(QRV_TEST_DATA) + "/pbq/front/";
  // Length 0 makes the second argument a file name.
  ASSERT_EQ(pbq_read_parameter_file(owner_, (dir + "every_section.pbq").c_str(), &c_, 1, 0), 1);
  // The file touches all ten sections. Its macro line accounts for the two 10s, and the final 8 is
  // the exit, stored as action record 1 after the solve.
  EXPECT_EQ(codes(), (std::vector<int>{1, 2, 3, 3, 4, 4, 5, 5, 6, 7, 7, 8, 9, 10, 10, 8}));
  EXPECT_EQ(positions(), (std::vector<int>{0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 0, 0, 1, 1}));
  EXPECT_EQ(c_.center[0].last_atom, 19);
  EXPECT_STREQ(c_.epsmodel[0].model, "gaussian cutoff");
  EXPECT_FLOAT_EQ(c_.epsmodel[0].cutoff, 0.7f);
  EXPECT_STREQ(c_.epsmodel[0].smoothing, "harmonic");
  EXPECT_STREQ(c_.input[0].fname, "protein.pdb");
  EXPECT_STREQ(c_.input[1].type, "radii");
  EXPECT_STREQ(c_.output[0].access, "append");
  EXPECT_STREQ(c_.output[1].fname, "phi.grd");
  EXPECT_STREQ(c_.output[1].format, "delphi_binary");
  EXPECT_EQ(c_.grid[1].dimensions[1], 65);
  EXPECT_FLOAT_EQ(c_.physics[1].salt, 0.15f);
  EXPECT_FLOAT_EQ(c_.action[0].value, 0.001f);
  EXPECT_EQ(c_.action[0].first, 25);
  // A label keeps the newline that ends its line, so goto and label texts match only if both have
  // it.
  EXPECT_STREQ(c_.flow[0].label, "again\n");
  EXPECT_EQ(c_.macro[1].count, 12);
  EXPECT_EQ(c_.grid_num, 2);  // the line after the exit is never read
  // The exit stops reading before the end of the file, and the file must be closed on that path
  // too.
  EXPECT_EQ(file_registry_open_count(), 0);

  ASSERT_EQ(pbq_read_parameter_file(owner_, (dir + "no_final_newline.pbq").c_str(), &c_, 1, 0), 1);
  EXPECT_EQ(codes(), (std::vector<int>{5, 8}));

  // CR LF line ends read as newlines.
  ASSERT_EQ(pbq_read_parameter_file(owner_, (dir + "crlf_lines.pbq").c_str(), &c_, 1, 0), 1);
  EXPECT_EQ(codes(), (std::vector<int>{3, 9, 5}));
  EXPECT_STREQ(c_.input[0].fname, "crlf.pdb");
  // The carriage return is gone, so the label reads the same as from a file with plain newlines.
  EXPECT_STREQ(c_.flow[0].label, "end\n");

  // A missing file leaves the Control as it was, reset included.
  enable_log(owner_);
  take_output();
  const std::string missing = dir + "no_such_file.pbq";
  // A file that cannot be opened gives 0, whereas a text without a single command gives 1.
  EXPECT_EQ(pbq_read_parameter_file(owner_, missing.c_str(), &c_, 1, 0), 0);
  EXPECT_NE(take_output().find("Cannot open file " + missing + "\n"), std::string::npos);
  EXPECT_EQ(codes(), (std::vector<int>{3, 9, 5}));
}

TEST_F(ParserTest, EveryAllocationBelongsToTheOwner) {
  // Chosen for its many kinds of allocation: three file names, the section arrays and the
  // enlargement caused by a macro.
  const std::string text = "input atoms, file=x.pdb\nmacro test\nboundary file=b\noutput atoms, file=o\n";
  const std::int64_t before = object_memory_total();
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(parse(text), 1);
    // The purge releases everything the parse allocated for the owner. The pointers in c_ are
    // stale from here on and must not be read until the next parse with a reset has replaced them.
    EXPECT_EQ(purge_memory_table(owner_), 1);
  }
  // A block registered under another owner would survive the purge and, over 20 rounds, show up as
  // growth in this total.
  EXPECT_EQ(object_memory_total(), before);
  pbq_free(owner_);
}

// Texts stitched from the language's own words and separators: whatever the
// mix, every list entry names an existing record of its section and the
// section counts add up to the command count.
TEST_F(ParserTest, GarbledTextsKeepTheListsConsistent) {
  // The first ten words must stay the section keywords, since the line builder picks from them
  // with next() % 10. The newline is listed twice to make broken lines more frequent.
  const std::vector<std::string> words = {"flow",
                                          "macro",
                                          "action",
                                          "physical properties",
                                          "boundary",
                                          "grid",
                                          "input",
                                          "output",
                                          "center",
                                          "dielectric model",
                                          "goto",
                                          "label",
                                          "file",
                                          "=",
                                          ":",
                                          "-",
                                          ",",
                                          "|",
                                          " ",
                                          "  ",
                                          "\t",
                                          "!",
                                          "\n",
                                          "\n",
                                          "solve",
                                          "exit",
                                          "expand map",
                                          "molecule",
                                          "sync",
                                          "synchatom",
                                          "random rotat",
                                          "duplex random",
                                          "fake",
                                          "type",
                                          "format",
                                          "buffer points",
                                          "gaussian",
                                          "probe",
                                          "12",
                                          "-3.5e2",
                                          "x",
                                          "grid energy",
                                          "result"};
  // A fixed seed gives the same texts in every run, so a failing round can be repeated. The
  // generator relies on unsigned wrap-around and uses bits 16 to 30, a value from 0 to 32767.
  std::uint32_t state = 12345;
  auto next = [&] {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7fff;
  };
  int recorded = 0;
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int lines = 1 + static_cast<int>(next() % 8);
    for (int l = 0; l < lines; ++l) {
      // Four lines in five start with a section keyword; a purely random mix would seldom get past
      // the section test.
      if (next() % 5 != 0) text += words[next() % 10];  // mostly a section keyword first
      const int n = static_cast<int>(next() % 12);
      for (int i = 0; i < n; ++i) text += words[next() % words.size()];
      // The last line goes without a newline one time in four, which also exercises the rule that
      // drops an unfinished line.
      if (l + 1 < lines || next() % 4 != 0) text += "\n";
    }
    if (text.empty()) text = " ";  // length 0 would name a file
    SCOPED_TRACE(text);
    ASSERT_EQ(parse(text), 1);
    // Ordered by section code, so counts[code] is the number of records of that section; code 0
    // does not exist.
    const int counts[11] = {0,           c_.center_num,   c_.epsmodel_num, c_.input_num,  c_.output_num,
                            c_.grid_num, c_.boundary_num, c_.physics_num,  c_.action_num, c_.flow_num,
                            c_.macro_num};
    int total = 0;
    for (int s = 1; s <= 10; ++s) total += counts[s];
    // Every list entry stands for one record, with a macro line counted twice on both sides. Spare
    // records are in neither number.
    ASSERT_EQ(total, c_.list.num);
    recorded += total;
    for (int i = 0; i < c_.list.num; ++i) {
      const int code = c_.list.contype[i];
      // Fatal, because code is used as an index into counts just below and selects the array in
      // type_of.
      ASSERT_GE(code, 1);
      ASSERT_LE(code, 10);
      ASSERT_GE(c_.list.conpos[i], 0);
      ASSERT_LT(c_.list.conpos[i], counts[code]);
      // A type text that filled its field without a terminator would read on into the next field
      // and come out too long here.
      EXPECT_LT(type_of(c_, i).size(), static_cast<std::size_t>(control_type_length));
    }
    for (int k = 0; k < c_.flow_num; ++k)
      EXPECT_LT(std::strlen(c_.flow[k].label), static_cast<std::size_t>(control_label_length));
    // Comes last in the round because the checks above still read the records it releases; without
    // it the memory of 300 parses would pile up.
    purge_memory_table(owner_);
  }
  // Guards the test itself: if the mix hardly ever formed a command, the consistency checks would
  // pass on empty lists.
  EXPECT_GT(recorded, 300);  // the mix does reach the sections
}
