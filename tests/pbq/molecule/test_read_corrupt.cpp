// Files that are broken, truncated or hostile: every reader returns failure
// or reads what is there, without reading outside what it holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "pbq/foundation/list.h"
#include "pbq/foundation/object.h"
#include "pbq/molecule/molecule.h"
#include "pbq/molecule/structure_read.h"
#include "tests/pbq/molecule/structure_fixture.h"

namespace {

using pbq::atom_record;

// Bytes of a binary atom-list file, built field by field.
struct Bin {
  std::string bytes;
  // Writes the integer in the byte order of the machine that runs the test. Each builder returns
  // the object itself, so a file is one chain in the order of its fields.
  Bin& i32(std::int32_t v) {
    bytes.append(reinterpret_cast<const char*>(&v), 4);
    return *this;
  }
  // Adds the bytes with no length and no closing NUL; callers build the string with an explicit
  // length to carry NULs inside the names.
  Bin& text(const std::string& s) {
    bytes += s;
    return *this;
  }
  Bin& records(int n) {
    // Value-initialised, so unset fields are zero; each record goes out as the struct's memory
    // image, sizeof a bytes long.
    atom_record a{};
    pbq::set_atom_name(a, "C");
    for (int i = 0; i < n; ++i) bytes.append(reinterpret_cast<const char*>(&a), sizeof a);
    return *this;
  }
  Bin& floats(int n) {
    for (int i = 0; i < n; ++i) bytes.append(4, '\0');
    return *this;
  }
};

// Two files "a" and "b" of 1 and 2 atoms up to (not including) the records.
Bin head() { return Bin{}.i32(2).i32(0).i32(2).i32(4).text(std::string("a\0b\0", 4)).i32(1).i32(3); }

// Gives each test a molecule of its own, whose handle is passed to the readers as the owner.
class CorruptTest : public StructureTest {
 protected:
  void SetUp() override {
    StructureTest::SetUp();
    owner_ = pbq::km_create_molecule();
  }
  int owner_ = 0;
};

// The file form under test is a count of names, that many offsets plus one for the end of the
// names, the names with their NULs, the running atom totals, then the records; the charged form
// adds a radius and a charge for each atom. The cases break these parts in turn. A refused file
// must leave the caller's variables as they were and queue an error that names it.
TEST_F(CorruptTest, BinaryAtomListsAreRefused) {
  struct Case {
    const char* what;
    std::string bytes;
    bool charged;
  };
  // Some numbers: 0x7fffffff names would need one offset more than an int can count; offsets 0, 4,
  // 2 give the second name a negative length; totals 3, 1 give the second file -2 atoms; cutting
  // head() at 10 bytes ends inside its third integer.
  const std::vector<Case> cases = {
      {"empty file", "", false},
      {"count only", Bin{}.i32(1).bytes, false},
      {"count 0", Bin{}.i32(0).i32(0).records(2).bytes, false},
      {"negative count", Bin{}.i32(-1).i32(0).records(2).bytes, false},
      {"huge count", Bin{}.i32(0x7fffffff).i32(0).i32(2).records(4).bytes, false},
      {"first offset not 0", Bin{}.i32(1).i32(1).i32(2).text(std::string("a\0", 2)).i32(1).records(1).bytes,
       false},
      {"offsets run backward",
       Bin{}.i32(2).i32(0).i32(4).i32(2).text(std::string("a\0b\0", 4)).i32(1).i32(3).records(3).bytes,
       false},
      {"empty name",
       Bin{}.i32(2).i32(0).i32(0).i32(2).text(std::string("a\0", 2)).i32(1).i32(3).records(3).bytes, false},
      {"name without its NUL",
       Bin{}.i32(2).i32(0).i32(2).i32(4).text(std::string("a\0bb", 4)).i32(1).i32(3).records(3).bytes, false},
      {"names beyond the file",
       Bin{}.i32(1).i32(0).i32(1000000).text(std::string("a\0", 2)).i32(1).records(1).bytes, false},
      {"negative first count",
       Bin{}.i32(1).i32(0).i32(2).text(std::string("a\0", 2)).i32(-3).records(1).bytes, false},
      {"counts run backward",
       Bin{}.i32(2).i32(0).i32(2).i32(4).text(std::string("a\0b\0", 4)).i32(3).i32(1).records(3).bytes,
       false},
      {"huge atom count",
       Bin{}.i32(1).i32(0).i32(2).text(std::string("a\0", 2)).i32(0x7fffffff).records(2).bytes, false},
      {"truncated records", head().records(2).bytes, false},
      {"truncated inside a record", head().records(2).text("xyz").bytes, false},
      {"charged without charges", head().records(3).floats(3).bytes, true},
      {"truncated header", head().bytes.substr(0, 10), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write_file("bad.bin", c.bytes);
    // The start values, -7 and the address of a local record, show an overwrite even when a
    // failing reader would only have cleared its outputs.
    pbq::file_list list{-7, nullptr, nullptr};
    atom_record keep{};
    atom_record* atoms = &keep;
    pbq::alist_entry* alist = nullptr;
    float *radii = nullptr, *charges = nullptr;
    const int r = c.charged ? pbq::read_atom_list_file_charged(owner_, path.c_str(), &list, &atoms, &alist,
                                                               &radii, &charges)
                            : pbq::read_atom_list_file(owner_, path.c_str(), &list, &atoms, &alist);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(list.count, -7);
    EXPECT_EQ(atoms, &keep);
    EXPECT_EQ(alist, nullptr);
    EXPECT_EQ(radii, nullptr);
    EXPECT_TRUE(error_queued("corrupt atom list file " + path + "\n"));
  }
  // The same head with all its records is read (trailing bytes are not
  // part of the plain form).
  const std::string good = write_file("good.bin", head().records(3).floats(6).bytes);
  pbq::file_list list{};
  atom_record* atoms = nullptr;
  pbq::alist_entry* alist = nullptr;
  ASSERT_EQ(pbq::read_atom_list_file(owner_, good.c_str(), &list, &atoms, &alist), 1);
  EXPECT_EQ(list.count, 2);
  // A running total, not the size of the second file: 1 + 2 = 3.
  EXPECT_EQ(alist[1], 3);
  float *radii = nullptr, *charges = nullptr;
  ASSERT_EQ(pbq::read_atom_list_file_charged(owner_, good.c_str(), &list, &atoms, &alist, &radii, &charges),
            1);
}

// Text files read sanely: the reader succeeds and yields what the file
// really holds.
TEST_F(CorruptTest, TextFilesReadSanely) {
  // The coordinates end at column 54 and the radius and charge follow in six columns each, so
  // substr(0, 54) below swaps in other values for those two.
  const std::string atom = "ATOM      1  CA  ALA A   1       1.000   2.000   3.000  1.50  0.25";
  // The count line is left out between the head and the types, so each case can put its own there.
  const std::string mol2_head = "@<TRIPOS>MOLECULE\nm\n";
  const std::string mol2_types = "SMALL\nNO_CHARGES\n@<TRIPOS>ATOM\n";
  const std::string mol2_atom = "1 C1 1.0 2.0 3.0 C.3 1 LIG 0.5\n";
  std::string junk;
  // 37 and 256 share no factor, so the 512 steps give each byte value exactly twice, line ends and
  // NUL among them, and the same junk in every run.
  for (int i = 0; i < 512; ++i) junk.push_back(static_cast<char>(i * 37 % 256));
  enum Kind { pdb, delphi, mol2, table, names };
  struct Case {
    const char* what;
    Kind kind;
    std::string bytes;
    // The number of records expected, or -1 where the test does not fix it and only a count below
    // 0 would be wrong.
    int count;
  };
  // The count follows the lines that exist, not the number promised: 1000000 announced with three
  // atom lines gives 3, and 5 announced before a section of one atom gives 1, plus 1 from the next
  // molecule, so 2. A line of just ATOM or HETATM is still an atom, while TER is not, hence 3. A
  // lone CR ends no line, so two atoms joined by it read as one.
  const std::vector<Case> cases = {
      {"pdb: 10000-character line", pdb, atom + std::string(10000, '9') + "\n" + atom, 2},
      {"pdb: NUL and high bytes", pdb, std::string("ATOM\0\xff\xfe  12 ", 12) + junk + "\n" + atom, 2},
      {"pdb: binary junk", pdb, junk + junk, -1},
      {"pdb: only record types", pdb, "ATOM\nHETATM\nTER\nATOM", 3},
      {"pdb: CONECT with huge numbers", pdb,
       atom + "\nCONECT999999999999999999999\nCONECT    1 99999999999\n", 1},
      {"pdb: numbers beyond float", delphi, atom.substr(0, 54) + "  1e99 -1e99\n", 1},
      {"pdb: CR without LF", pdb, atom + "\r" + atom + "\r", 1},
      {"mol2: count above the atom lines", mol2,
       mol2_head + "1000000 0 0\n" + mol2_types + mol2_atom + mol2_atom + mol2_atom, 3},
      {"mol2: count above the section", mol2,
       mol2_head + "5\n" + mol2_types + mol2_atom + "@<TRIPOS>BOND\n1 1 2 1\n" + mol2_head + "1\n" +
           mol2_types + mol2_atom,
       2},
      {"mol2: negative count", mol2, mol2_head + "-5\n" + mol2_types + mol2_atom, 0},
      {"mol2: count not a number", mol2, mol2_head + "many\n" + mol2_types + mol2_atom, 0},
      {"mol2: file ends in the header", mol2, mol2_head, 0},
      {"mol2: 300-character tokens", mol2,
       mol2_head + "1\n" + mol2_types + "1 " + std::string(300, 'N') + " 1 2 3 " + std::string(300, 'O') +
           " 1 " + std::string(300, 'R') + " 0.1\n",
       1},
      {"mol2: short atom line", mol2, mol2_head + "2\n" + mol2_types + "1 C1\n2\n", 2},
      {"mol2: binary junk", mol2, mol2_head + "3\n" + mol2_types + junk, -1},
      {"table: long lines and junk", table,
       "header\n" + std::string(10000, 'C') + "\n" + junk + "\nCA    ALA   1.9", -1},
      {"table: comments only", table, "! one\n! two\n", 0},
      {"names: 100000-character line", names, std::string(100000, 'n') + "\nshort\n", 2},
      {"names: junk", names, junk, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write_file("bad.txt", c.bytes);
    int count = -99;
    atom_record* atoms = nullptr;
    float *radii = nullptr, *charges = nullptr;
    switch (c.kind) {
      case pdb:
      case delphi: {
        int* bonds = nullptr;
        int pairs = 0;
        ASSERT_EQ(pbq::read_pdb_full(owner_, path.c_str(), c.kind == delphi ? ~1 : 0, &atoms, &count, &radii,
                                     &charges, 1, &bonds, &pairs),
                  1);
        EXPECT_LE(pairs, 2);
        // 1e99 fits no float; here such a field reads as 0 and the atom is kept.
        if (c.kind == delphi) {
          EXPECT_EQ(radii[0], 0.0f);
          EXPECT_EQ(charges[0], 0.0f);
        }
        break;
      }
      case mol2:
        ASSERT_EQ(pbq::read_mol2_file(owner_, path.c_str(), 1, &atoms, &count, &charges, &radii), 1);
        // Guards the index, as some cases yield no atoms. The file has no radius column, so a
        // positive value must come from the reader itself.
        if (count > 0) {
          EXPECT_GT(radii[0], 0.0f);
        }
        break;
      case table: {
        pbq::assignment_entry* e = nullptr;
        ASSERT_EQ(pbq::read_assignment_table(owner_, path.c_str(), &e, &count, 1), 1);
        break;
      }
      case names: {
        pbq::file_list l{};
        ASSERT_EQ(pbq::read_file_list(owner_, path.c_str(), &l), 1);
        count = l.count;
        // The line of 100000 characters has to be cut: no name in the list may be longer than
        // 4096.
        for (int i = 0; i < l.count; ++i) EXPECT_LE(std::strlen(l.names + l.offsets[i]), 4096u);
        break;
      }
    }
    if (c.count >= 0)
      EXPECT_EQ(count, c.count);
    else
      EXPECT_GE(count, 0);
    // Every record's texts stay within their fields.
    for (int i = 0; i < (c.kind == pdb || c.kind == delphi || c.kind == mol2 ? count : 0); ++i) {
      // A token of 300 characters, as in the mol2 case, must be cut short enough to leave these
      // closing NULs standing.
      EXPECT_EQ(atoms[i].name_end, '\0');
      EXPECT_EQ(atoms[i].residue_end, '\0');
    }
  }
}

// COMPND names with a NUL inside, many names and no atoms behind them:
// every file keeps its own names.
TEST_F(CorruptTest, HostileCompndLinesKeepNamesWithTheirFiles) {
  const std::string atom = "ATOM      1  CA  ALA A   1       1.000   2.000   3.000\n";
  std::string many;
  // The letter changes from one line to the next, so taking the name from a neighbouring line
  // would be noticed.
  for (int i = 0; i < 300; ++i) many += "COMPND    " + std::string(70, char('a' + i % 26)) + "\n";
  // The length of 14 counts the NUL: ten characters of heading plus A, NUL, B and the line end.
  // Without it the string would stop at A.
  const std::string f1 = write_file("one.pdb", std::string("COMPND    A\0B\n", 14) + atom);
  const std::string f2 = write_file("two.pdb", many + atom);
  const std::string f3 = write_file("three.pdb", "COMPND    C\n" + atom + "TER\n" + atom);
  const std::string list_file = write_file("l.list", f1 + "\n" + f2 + "\n" + f3 + "\n");
  int list = 0;
  ASSERT_EQ(pbq::read_list_by_type(list_file.c_str(), "pdb", &list), 1);
  // One molecule each from the first two files and two from the third, where TER splits the atoms.
  ASSERT_EQ(pbq::list_count(list), 4);
  // The first name ends at its NUL. The null entry stands for the seventy a's of the first of the
  // 300 lines, and the second molecule of a file gets _2 after its name. If the 300 names were
  // handed out one per molecule, the third molecule would get one of them instead of C.
  const char* expect[] = {"A", nullptr, "C", "C_2"};
  for (int i = 0; i < 4; ++i) {
    char name[256] = "";
    pbq::km_get_molecule_file_name(name, sizeof name, pbq::list_member(list, i));
    if (expect[i])
      EXPECT_EQ(std::string(name), expect[i]) << i;
    else
      EXPECT_EQ(std::string(name), std::string(70, 'a')) << i;
  }
}

// A directory opens but cannot be read: a failure, not an empty result.
TEST_F(CorruptTest, DirectoryIsNotAnEmptyFile) {
  const std::string dir = dir_.string();
  atom_record* atoms = nullptr;
  float *radii = nullptr, *charges = nullptr;
  // The -5 here and the -1 below are no valid results, so a reader that reports an empty file by
  // writing 0 is caught even if it returns failure.
  int count = -5;
  EXPECT_EQ(pbq::read_pdb(owner_, dir.c_str(), 0, &atoms, &count, &radii, &charges), 0);
  EXPECT_EQ(count, -5);
  pbq::file_list l{-1, nullptr, nullptr};
  EXPECT_EQ(pbq::read_file_list(owner_, dir.c_str(), &l), 0);
  EXPECT_EQ(l.count, -1);
  pbq::assignment_entry* e = nullptr;
  EXPECT_EQ(pbq::read_assignment_table(owner_, dir.c_str(), &e, &count, 1), 0);
  EXPECT_EQ(e, nullptr);
  pbq::alist_entry* alist = nullptr;
  EXPECT_EQ(pbq::read_atom_list_file(owner_, dir.c_str(), &l, &atoms, &alist), 0);
  EXPECT_EQ(alist, nullptr);
  EXPECT_EQ(pbq::read_mol2_file(owner_, dir.c_str(), 1, &atoms, &count, &charges, &radii), 0);
  EXPECT_EQ(atoms, nullptr);
}

// Devices named as structure files: /dev/zero has no line end and no end,
// /dev/full reads as zeros too. Every reader refuses them before reading.
TEST_F(CorruptTest, SpecialFilesAreRefusedBeforeReading) {
  for (const char* device : {"/dev/zero", "/dev/full", "/dev/null"}) {
    if (!std::filesystem::exists(device)) continue;
    SCOPED_TRACE(device);
    take_output();
    atom_record* atoms = nullptr;
    float *radii = nullptr, *charges = nullptr;
    int count = -5;
    EXPECT_EQ(pbq::read_pdb(owner_, device, 1, &atoms, &count, &radii, &charges), 0);
    EXPECT_EQ(count, -5);
    EXPECT_EQ(pbq::read_mol2_file(owner_, device, 1, &atoms, &count, &charges, &radii), 0);
    pbq::file_list l{-1, nullptr, nullptr};
    EXPECT_EQ(pbq::read_file_list(owner_, device, &l), 0);
    pbq::alist_entry* alist = nullptr;
    EXPECT_EQ(pbq::read_atom_list_file(owner_, device, &l, &atoms, &alist), 0);
    pbq::assignment_entry* e = nullptr;
    EXPECT_EQ(pbq::read_assignment_table(owner_, device, &e, &count, 1), 0);
    int molecule = 0;
    EXPECT_NE(pbq::read_molecule_file(device, "delphi_pdb", &molecule), 1);
    // One match among the output of all six calls is enough, so this does not tell which of them
    // wrote it.
    EXPECT_NE(take_output().find(std::string("Failed to open file ") + device + ": not a regular file\n"),
              std::string::npos);
  }
}

// A value that is not a finite number would reach the grid as a NaN cell
// index: the readers stop at its line and name it.
TEST_F(CorruptTest, NonFiniteValuesAreRefusedNamingTheLine) {
  pbq::set_object_verbosity("standard", owner_);
  const std::string good = "ATOM      1  N   ALA A   1       0.000   0.000   0.000  1.55 -0.30\n";
  struct Case {
    const char* what;
    std::string line;
    const char* field;
  };
  // The bad value stands in the columns of one field at a time, so the message has to name that
  // field; the other values on the line are valid.
  const Case cases[] = {
      {"nan x", "ATOM      2  CA  ALA A   1         nan   0.000   0.000  1.70  0.10\n", "coordinate"},
      {"inf y", "ATOM      2  CA  ALA A   1       1.458     inf   0.000  1.70  0.10\n", "coordinate"},
      {"-nan z", "HETATM    2  CA  ALA A   1       1.458   0.000    -nan  1.70  0.10\n", "coordinate"},
      {"nan radius", "ATOM      2  CA  ALA A   1       1.458   0.000   0.000   nan  0.10\n", "radius"},
      {"-inf charge", "ATOM      2  CA  ALA A   1       1.458   0.000   0.000  1.70  -inf\n", "charge"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write_file("bad.pdb", "REMARK x\n" + good + c.line + good);
    const std::string named = std::string("the ") + c.field + " on line 3 is not a finite number";
    atom_record* atoms = nullptr;
    float *radii = nullptr, *charges = nullptr;
    int count = -5;
    take_output();
    EXPECT_EQ(pbq::read_pdb(owner_, path.c_str(), 1, &atoms, &count, &radii, &charges), 0);
    EXPECT_EQ(count, -5);
    EXPECT_NE(take_output().find(named), std::string::npos);
    char* names = nullptr;
    int total = 0, name_count = 0, names_length = 0;
    atoms = nullptr;
    EXPECT_EQ(pbq::read_pdb_atoms(owner_, path.c_str(), 1, &atoms, &total, 0, &names, &name_count,
                                  &names_length, &radii, &charges),
              0);
    EXPECT_NE(take_output().find(named), std::string::npos);
    // The list reader leaves the file out, like one it cannot open.
    const std::string both = path + std::string(1, '\0') + write_file("ok.pdb", good + good);
    // Both paths share one block with a NUL between them, so the second starts one past the length
    // of the first.
    const int offsets[2] = {0, static_cast<int>(path.size()) + 1};
    int counts[2] = {-1, -1};
    atoms = nullptr;
    radii = charges = nullptr;
    EXPECT_EQ(pbq::read_pdbs(owner_, 2, both.c_str(), offsets, 1, &atoms, &total, counts, &radii, &charges),
              1);
    // Only ok.pdb adds atoms, two of them; the bad file keeps its place with a count of 0,
    // although its first atom was valid.
    EXPECT_EQ(total, 2);
    EXPECT_EQ(counts[0], 0);
    EXPECT_EQ(counts[1], 2);
    EXPECT_NE(take_output().find(named), std::string::npos);
  }
  // The same values, finite, read.
  const std::string path = write_file("good.pdb", good + good);
  atom_record* atoms = nullptr;
  float *radii = nullptr, *charges = nullptr;
  int count = 0;
  EXPECT_EQ(pbq::read_pdb(owner_, path.c_str(), 1, &atoms, &count, &radii, &charges), 1);
  EXPECT_EQ(count, 2);
}

TEST_F(CorruptTest, NonFiniteMol2ValuesAreRefusedNamingTheLine) {
  const std::string head = "@<TRIPOS>MOLECULE\nm\n 2 1\nSMALL\nUSER_CHARGES\n\n@<TRIPOS>ATOM\n";
  const std::string good = "      1 C1   0.0000  0.0000  0.0000 C.3  1 LIG  0.1000\n";
  struct Case {
    const char* what;
    std::string line;
    const char* field;
  };
  // 1e39 is an ordinary double, but the largest float is about 3.4e38, so it has no finite value
  // in single precision and is refused like inf.
  const Case cases[] = {
      {"nan x", "      2 C2   nan  0.0000  0.0000 C.3  1 LIG  0.1000\n", "coordinate"},
      {"beyond single precision", "      2 C2   0.0  1e39  0.0000 C.3  1 LIG  0.1000\n", "coordinate"},
      {"inf charge", "      2 C2   1.5  0.0000  0.0000 C.3  1 LIG  inf\n", "charge"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Line 9: the empty line counts, the heading lines come first.
    const std::string path = write_file("bad.mol2", head + good + c.line);
    atom_record* atoms = nullptr;
    float *radii = nullptr, *charges = nullptr;
    int count = -5;
    take_output();
    EXPECT_EQ(pbq::read_mol2_file(owner_, path.c_str(), 1, &atoms, &count, &charges, &radii), 0);
    EXPECT_EQ(count, -5);
    EXPECT_NE(take_output().find(std::string("the ") + c.field + " on line 9 is not a finite number"),
              std::string::npos);
  }
}

TEST_F(CorruptTest, NonFiniteTableValuesAreRefusedNamingTheLine) {
  pbq::set_object_verbosity("standard", owner_);
  struct Case {
    int kind;
    std::string text;
    const char* named;
  };
  // Heading and comment lines count too: the radius table has a heading and a good entry before
  // the bad line, the charge table a comment and a heading.
  const Case cases[] = {
      {pbq::assignment_table_radius, "atom__res_radius\nC           1.7\nN           nan\n",
       "the radius on line 3 is not a finite number"},
      {pbq::assignment_table_charge, "! charges\naaaaaarrr_c_q\nN     ALA    A -inf\n",
       "the charge on line 3 is not a finite number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    const std::string path = write_file("bad.tab", c.text);
    pbq::assignment_entry* e = nullptr;
    int count = -5;
    take_output();
    EXPECT_EQ(pbq::read_assignment_table(owner_, path.c_str(), &e, &count, c.kind), 0);
    EXPECT_EQ(count, -5);
    EXPECT_NE(take_output().find(c.named), std::string::npos);
  }
}

TEST_F(CorruptTest, NonFiniteAtomListValuesAreRefusedNamingTheAtom) {
  pbq::set_object_verbosity("standard", owner_);
  // Field 0 spoils a coordinate, 1 a radius and 2 a charge; the rest of the file stays valid, so
  // the message can be tied to one value.
  for (int field = 0; field < 3; ++field) {
    SCOPED_TRACE(field);
    Bin b = head();
    for (int i = 0; i < 3; ++i) {
      atom_record a{};
      pbq::set_atom_name(a, "C");
      if (field == 0 && i == 1) a.y = std::numeric_limits<float>::quiet_NaN();
      b.bytes.append(reinterpret_cast<const char*>(&a), sizeof a);
    }
    for (int k = 0; k < 2; ++k)
      for (int i = 0; i < 3; ++i) {
        // Infinite only for the third atom and only in the block under test: field 1 matches the
        // radii at k = 0, field 2 the charges at k = 1, and field 0 matches neither.
        float v = field == k + 1 && i == 2 ? std::numeric_limits<float>::infinity() : 1.0f;
        b.bytes.append(reinterpret_cast<const char*>(&v), 4);
      }
    const std::string path = write_file("bad.bin", b.bytes);
    pbq::file_list list{-7, nullptr, nullptr};
    atom_record* atoms = nullptr;
    pbq::alist_entry* alist = nullptr;
    float *radii = nullptr, *charges = nullptr;
    take_output();
    EXPECT_EQ(pbq::read_atom_list_file_charged(owner_, path.c_str(), &list, &atoms, &alist, &radii, &charges),
              0);
    EXPECT_EQ(list.count, -7);
    // Atoms are numbered from 1 through the whole file: index 1 is atom 2, and index 2 is atom 3
    // although it is the second atom of file b.
    const char* what[] = {"the coordinate of atom 2", "the radius of atom 3", "the charge of atom 3"};
    EXPECT_NE(take_output().find(what[field]), std::string::npos);
  }
}

}  // namespace
