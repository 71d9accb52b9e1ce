/*
 * Feeds PDB text to the single-file, multi-file and appending readers and checks the atoms, radii,
 * charges, bonds and messages that come back. atom_line builds lines in fixed columns and blanked
 * wipes chosen columns, so a test can vary one field at a time. The fixture's read helper writes
 * the text to a scratch file and returns the reader's outputs in a PdbRead. The mode steers what
 * is kept: a complemented mode also stores TER records, and some modes fill radii and charges from
 * the columns after the coordinates. take_output clears the printed text, so a check covers what
 * was printed since the previous call.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pbq/foundation/filereg.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/object.h"
#include "pbq/molecule/atom_utils.h"
#include "pbq/molecule/molecule.h"
#include "pbq/molecule/structure_read.h"
#include "tests/pbq/molecule/structure_fixture.h"

namespace {

using pbq::atom_record;

// An atom line in the standard columns; `name` fills columns 13-16.
std::string atom_line(const char* record, int serial, const char* name, const char* residue, char chain,
                      int resnum, char icode, float x, float y, float z) {
  char buf[128];
  // The line ends at column 54 with z, so text that callers append starts at column 55, where the
  // radius or occupancy is read. A leading blank in the name, as in " CA", moves it to column 14.
  std::snprintf(buf, sizeof buf, "%-6s%5d %-4s %3s %c%4d%c   %8.3f%8.3f%8.3f", record, serial, name, residue,
                chain, resnum, icode, static_cast<double>(x), static_cast<double>(y), static_cast<double>(z));
  return buf;
}

// Blanks columns first..last (1-based) of a line.
std::string blanked(std::string line, std::size_t first, std::size_t last) {
  // Columns beyond the end of the line are skipped, so the line never grows.
  for (std::size_t c = first; c <= last && c <= line.size(); ++c) line[c - 1] = ' ';
  return line;
}

struct PdbRead {
  atom_record* atoms = nullptr;
  int count = 0;
  float* radii = nullptr;
  float* charges = nullptr;
  // Two one-based atom positions per pair, not serials. The molecule's own bond array is laid out
  // differently, with zero-based positions in groups of three.
  int* bonds = nullptr;
  int pairs = 0;
};

class PdbReadTest : public StructureTest {
 protected:
  // Reads `text` as a PDB file into the owner molecule.
  PdbRead read(const std::string& text, int mode, bool bonds = false) {
    PdbRead r;
    const std::string path = write_file("in.pdb", text);
    // This is EXPECT and not ASSERT because ASSERT returns without a value and so cannot be used
    // in a function that returns a PdbRead.
    EXPECT_EQ(pbq::read_pdb_full(owner_, path.c_str(), mode, &r.atoms, &r.count, &r.radii, &r.charges,
                                 bonds ? 1 : 0, &r.bonds, &r.pairs),
              1);
    return r;
  }
  void SetUp() override {
    StructureTest::SetUp();
    owner_ = pbq::km_create_molecule();
    pbq::set_object_verbosity("standard", owner_);
  }
  int owner_ = 0;
};

TEST_F(PdbReadTest, AtomLineFields) {
  const std::string standard = atom_line("ATOM", 12, " CA", "ALA", 'B', 27, ' ', 1.5f, -2.25f, 3.125f);
  struct Case {
    const char* what;
    std::string line;
    const char* name;
    const char* residue;
    char chain;
    int resnum;
    int serial;
    // 1 for an ATOM line, 2 for a HETATM line.
    int kind;
    float x, y, z;
  };
  // Blank or missing fields fall back to defaults: name U, residue UNK, chain U, residue number 1,
  // serial 0 and coordinates 0. One unreadable coordinate zeroes all three, so the readable 1.000
  // and 2.000 of the last case are lost as well. The tail of the overlong line must not be taken
  // for a further record.
  const std::vector<Case> cases = {
      {"standard", standard, "CA  ", "ALA", 'B', 27, 12, 1, 1.5f, -2.25f, 3.125f},
      {"hetatm", atom_line("HETATM", 3, "ZN", "ZN", 'A', 9, ' ', 0, 0, 1), "ZN  ", "ZN", 'A', 9, 3, 2, 0, 0,
       1},
      {"name reaches column 17", atom_line("ATOM", 1, "HG21", "VAL", 'A', 1, ' ', 0, 0, 0), "HG21", "VAL",
       'A', 1, 1, 1, 0, 0, 0},
      {"blank name", blanked(standard, 12, 17), "U   ", "ALA", 'B', 27, 12, 1, 1.5f, -2.25f, 3.125f},
      {"blank residue", blanked(standard, 18, 20), "CA  ", "UNK", 'B', 27, 12, 1, 1.5f, -2.25f, 3.125f},
      {"left-justified residue", blanked(standard, 20, 20), "CA  ", "AL", 'B', 27, 12, 1, 1.5f, -2.25f,
       3.125f},
      {"blank chain", blanked(standard, 22, 22), "CA  ", "ALA", 'U', 27, 12, 1, 1.5f, -2.25f, 3.125f},
      {"blank serial and residue number", blanked(blanked(standard, 7, 11), 23, 26), "CA  ", "ALA", 'B', 1, 0,
       1, 1.5f, -2.25f, 3.125f},
      {"insertion code", atom_line("ATOM", 5, " N", "SER", 'A', 52, 'B', -7.5f, 8, 9), "N   ", "SER", 'A', 52,
       5, 1, -7.5f, 8, 9},
      {"long line keeps its first 80 columns", standard + std::string(10000, '7'), "CA  ", "ALA", 'B', 27, 12,
       1, 1.5f, -2.25f, 3.125f},
      {"line ends after the name", standard.substr(0, 16), "CA  ", "UNK", 'U', 1, 12, 1, 0, 0, 0},
      {"record type only", "ATOM", "U   ", "UNK", 'U', 1, 0, 1, 0, 0, 0},
      {"unreadable coordinates", standard.substr(0, 30) + "   abcde   1.000   2.000", "CA  ", "ALA", 'B', 27,
       12, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A previous line that is longer must not leak into a shorter one.
    const std::string text =
        atom_line("ATOM", 99, "XXXX", "XXX", 'X', 99, 'X', 9, 9, 9) + "  1.00 99.99\n" + c.line + "\n";
    PdbRead r = read(text, pbq::read_records_only);
    ASSERT_EQ(r.count, 2);
    // The first record comes from the longer filler line; the case under test is the second.
    const atom_record& a = r.atoms[1];
    EXPECT_EQ(name_of(a), c.name);
    EXPECT_EQ(residue_of(a), c.residue);
    EXPECT_EQ(a.chain, c.chain);
    EXPECT_EQ(a.residue_number, c.resnum);
    EXPECT_EQ(a.serial, c.serial);
    EXPECT_EQ(a.kind, c.kind);
    EXPECT_FLOAT_EQ(a.x, c.x);
    EXPECT_FLOAT_EQ(a.y, c.y);
    EXPECT_FLOAT_EQ(a.z, c.z);
    // The end bytes must be zero even after a name such as HG21 that fills all four places.
    EXPECT_EQ(a.name_end, '\0');
    EXPECT_EQ(a.residue_end, '\0');
  }
}

TEST_F(PdbReadTest, DefaultNamesAreCountedInOneMessagePerFile) {
  const std::string line = atom_line("ATOM", 1, " CA", "ALA", 'A', 1, ' ', 0, 0, 0);
  const std::string nameless = blanked(line, 12, 17);
  const std::string resless = blanked(line, 18, 20);

  // The wording depends on the number of atoms: one atom gets the singular text, two or more get a
  // count. Complete atoms are not counted.
  read(nameless + "\n" + line + "\n", 0);
  EXPECT_EQ(take_output(), "NB: One atom had no name field and so was given the name U by default\n");
  // One read can give both messages, names before residues. The single nameless-residue line keeps
  // its singular form next to the plural one.
  read(nameless + "\n" + nameless + "\n" + resless + "\n", 0);
  EXPECT_EQ(take_output(),
            "NB: 2 atoms had no name fields and so were given the name U by default\n"
            "NB: One atom had no residue name field and so was given the name UNK by default\n");
  read(resless + "\n" + resless + "\n", 0);
  EXPECT_EQ(take_output(),
            "NB: 2 atoms had no residue name fields and so were given the name UNK by default\n");
}

TEST_F(PdbReadTest, RecordKindsAndReadModes) {
  // The appended text puts the radius in columns 55 to 60 and the charge from column 61 on.
  const std::string a1 = atom_line("ATOM", 1, " CA", "ALA", 'A', 1, ' ', 1, 2, 3) + "  1.70 -0.500";
  const std::string a2 = atom_line("HETATM", 2, " O", "HOH", 'W', 2, ' ', 4, 5, 6) + "  1.60  0.417";
  const std::string text = "REMARK ignored\n" + a1 + "\nANISOU    1  CA  ALA A   1\nTER\n" + a2 + "\nEND\n";

  // REMARK, ANISOU, TER and END lines leave no record in this mode, so two of the seven lines
  // count.
  PdbRead plain = read(text, pbq::read_records_only);
  ASSERT_EQ(plain.count, 2);
  EXPECT_EQ(plain.atoms[0].kind, pbq::atom_kind_atom);
  EXPECT_EQ(plain.atoms[1].kind, pbq::atom_kind_hetatm);
  EXPECT_EQ(plain.radii, nullptr);

  PdbRead delphi = read(text, pbq::read_radii_and_charges);
  ASSERT_EQ(delphi.count, 2);
  EXPECT_FLOAT_EQ(delphi.radii[0], 1.7f);
  EXPECT_FLOAT_EQ(delphi.charges[0], -0.5f);
  EXPECT_FLOAT_EQ(delphi.radii[1], 1.6f);
  EXPECT_FLOAT_EQ(delphi.charges[1], 0.417f);

  // The complemented mode keeps the TER as a record of its own. It holds a slot in the radius and
  // charge arrays too, which moves the oxygen from index 1 to index 2.
  PdbRead with_ter = read(text, ~pbq::read_radii_and_charges);
  ASSERT_EQ(with_ter.count, 3);
  EXPECT_TRUE(pbq::is_ter_record(with_ter.atoms[1]));
  EXPECT_EQ(with_ter.atoms[1].chain, 'T');
  EXPECT_EQ(with_ter.radii[1], 0.0f);
  EXPECT_FLOAT_EQ(with_ter.charges[2], 0.417f);

  // Mode 2 hands out zero-filled arrays in place of the caller's.
  PdbRead zeroed;
  zeroed.radii = pbq::malloc_Z_of<float>(owner_, pbq::malloc_plain, 1, nullptr, "radii");
  zeroed.charges = pbq::malloc_Z_of<float>(owner_, pbq::malloc_plain, 1, nullptr, "charge");
  // The old address is kept because the read overwrites zeroed.radii. It serves as a lookup key
  // afterwards and is not dereferenced.
  float* old_radii = zeroed.radii;
  const std::string path = write_file("z.pdb", text);
  ASSERT_EQ(pbq::read_pdb(owner_, path.c_str(), pbq::read_zeroed_arrays, &zeroed.atoms, &zeroed.count,
                          &zeroed.radii, &zeroed.charges),
            1);
  // An allocated size of 0 shows that the owner no longer holds the old array, so a caller must
  // not use or free it after the call.
  EXPECT_EQ(pbq::pointer_allocated_size(owner_, old_radii), 0);
  ASSERT_EQ(zeroed.count, 2);
  // The file has 1.60 here and -0.500 for the first charge, so the zeros show that the columns
  // were not read.
  EXPECT_EQ(zeroed.radii[1], 0.0f);
  EXPECT_EQ(zeroed.charges[0], 0.0f);
}

TEST_F(PdbReadTest, ConectFields) {
  struct Case {
    const char* line;
    std::vector<int> pairs;
  };
  // Fields are five columns wide and cut by position, which is why 1234512346 gives 12345 and
  // 12346. The first field is paired with up to four partners. A zero or unreadable partner ends
  // the line, so the 5 after the 0 and the 8 after xyz are lost, and without a readable first
  // field there are no pairs.
  const std::vector<Case> cases = {
      {"CONECT    1    2    3", {1, 2, 1, 3}},
      {"CONECT    1    0    5", {}},
      {"CONECT    4    2    3    5    6", {4, 2, 4, 3, 4, 5, 4, 6}},
      {"CONECT1234512346", {12345, 12346}},
      {"CONECT    7    6    8                                                   1TST  10", {7, 6, 7, 8}},
      {"CONECT    7    6  xyz    8", {7, 6}},
      {"CONECT", {}},
      {"CONECT abcde    2", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Four partners at two numbers each fill the eight places exactly.
    int pairs[8];
    int n = 0;
    // A line that yields no pairs still returns 1.
    EXPECT_EQ(pbq::parse_conect_record(c.line, pairs, &n), 1);
    EXPECT_EQ(std::vector<int>(pairs, pairs + 2 * n), c.pairs);
  }
}

// The hand-made two-chain file: CRLF line ends, COMPND lines, an insertion
// code, an 85-character line, TER records that use serials, CONECT text in
// columns 73-80 and a last line without a newline.
TEST_F(PdbReadTest, TwoChainFileGivesItsAtomsAndBonds) {
  int m = 0;
  ASSERT_EQ(pbq::read_molecule_file(data("two_chains.pdb").c_str(), "pdb", &m), 1);
  int n = 0;
  ASSERT_EQ(pbq::km_get_molecule_atom_count(&n, m), 1);
  ASSERT_EQ(n, 8);
  std::vector<atom_record> a(8);
  ASSERT_EQ(pbq::molecule_to_atom_array(m, a.data()), 1);
  const char* names[] = {"N   ", "CA  ", "C   ", "CB  ", "N   ", "CA  ", "C   ", "ZN  "};
  const char* residues[] = {"ALA", "ALA", "ALA", "SER", "GLY", "GLY", "GLY", "ZN"};
  const char chains[] = "AAAABBBB";
  const int resnums[] = {1, 1, 1, 2, 1, 1, 1, 101};
  // Serial 5 belongs to a TER record, so from index 4 on the serial is no longer the index plus
  // one. Bonds therefore need a lookup by serial.
  const int serials[] = {1, 2, 3, 4, 6, 7, 8, 9};
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(name_of(a[i]), names[i]);
    EXPECT_EQ(residue_of(a[i]), residues[i]);
    EXPECT_EQ(a[i].chain, chains[i]);
    EXPECT_EQ(a[i].residue_number, resnums[i]);
    EXPECT_EQ(a[i].serial, serials[i]);
  }
  EXPECT_FLOAT_EQ(a[2].y, 1.42f);   // the 85-character line
  EXPECT_FLOAT_EQ(a[3].x, 1.988f);  // the insertion code
  EXPECT_FLOAT_EQ(a[3].z, -1.199f);
  EXPECT_FLOAT_EQ(a[7].x, 13.5f);

  // CONECT 1-2, 7-6, 7-8 and (the last line) 9-8, by serial: positions
  // 0-1, 5-4, 5-6, 7-6. Text in columns 73-80 adds no bond to atom 1.
  int nb = 0;
  ASSERT_EQ(pbq::km_get_molecule_bond_count(&nb, m), 1);
  ASSERT_EQ(nb, 4);
  // A bond takes three numbers, so four bonds need twelve.
  std::vector<int> bonds(12);
  ASSERT_EQ(pbq::km_get_molecule_bonds(bonds.data(), m), 1);
  // Within a bond the smaller position comes first: CONECT 7-6 gives 4, 5 and CONECT 9-8 gives 6,
  // 7. The third number is 1 for all four bonds.
  EXPECT_EQ(bonds, (std::vector<int>{0, 1, 1, 4, 5, 1, 5, 6, 1, 6, 7, 1}));

  char file[256];
  ASSERT_EQ(pbq::km_get_molecule_file_name(file, sizeof file, m), 1);
  EXPECT_EQ(std::string(file), data("two_chains.pdb"));
  // The reader must have closed the file in the shared register by the time it returns.
  EXPECT_EQ(pbq::is_file_open(data("two_chains.pdb").c_str()), 0);
}

TEST_F(PdbReadTest, ConectPairsWithUnknownSerialsAreDropped) {
  const std::string text = atom_line("ATOM", 10, " C1", "LIG", 'A', 1, ' ', 0, 0, 0) + "\n" +
                           atom_line("ATOM", 20, " C2", "LIG", 'A', 1, ' ', 1.5f, 0, 0) + "\n" +
                           "CONECT   10   20   30\nCONECT   99   10\n";
  PdbRead r = read(text, 0, true);
  // Of the three pairs 10-20, 10-30 and 99-10 only the first has both serials in the file. The
  // other two make up the count of 2 in the warning.
  ASSERT_EQ(r.pairs, 1);
  // Serials 10 and 20 have been turned into the positions 1 and 2.
  EXPECT_EQ(r.bonds[0], 1);
  EXPECT_EQ(r.bonds[1], 2);
  EXPECT_TRUE(warning_queued(std::string("2 CONECT pairs of ") + scratch("in.pdb") +
                             " name atoms not in the file and were dropped\n"));
}

TEST_F(PdbReadTest, MissingFileLeavesOutputsAlone) {
  PdbRead r;
  // The address of keep and the count of 77 are markers; both must survive the failed reads below.
  atom_record keep{};
  r.atoms = &keep;
  r.count = 77;
  EXPECT_EQ(pbq::read_pdb(owner_, scratch("none.pdb").c_str(), 1, &r.atoms, &r.count, &r.radii, &r.charges),
            0);
  EXPECT_EQ(r.atoms, &keep);
  EXPECT_EQ(r.count, 77);
  EXPECT_NE(take_output().find("Cannot open file " + scratch("none.pdb") + "\n"), std::string::npos);

  // A path a writer holds open gives the writer's stream, which cannot be
  // read: a failure, not an empty structure.
  const std::string held = write_file("held.pdb", atom_line("ATOM", 1, " CA", "ALA", 'A', 1, ' ', 0, 0, 0));
  std::FILE* w = pbq::open_file_shared(held.c_str(), "w");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(pbq::read_pdb(owner_, held.c_str(), 0, &r.atoms, &r.count, &r.radii, &r.charges), 0);
  EXPECT_EQ(r.count, 77);
  // The failed read must not close a stream that it did not open, so the writer still holds the
  // file and closes it itself.
  EXPECT_EQ(pbq::is_file_open(held.c_str()), 1);
  pbq::close_file_pointer(w);
}

TEST_F(PdbReadTest, MultiFileReaderCountsPerFile) {
  // The multi-file reader takes the four characters from the first
  // non-blank one in columns 12-16 and the residue after them.
  const std::string f1 =
      write_file("a.pdb", atom_line("ATOM", 1, "HG21", "VAL", 'A', 3, ' ', 1, 2, 3) + "\n" +
                              atom_line("ATOM", 2, " N", "SER", 'A', 4, 'C', 4, 5, 6) + "  1.55 -0.25\n");
  const std::string f2 = write_file("b.pdb", "REMARK nothing\n");
  const std::string f3 = write_file("c.pdb", atom_line("HETATM", 7, "ZN", "ZN", 'Z', 1, ' ', 7, 8, 9) + "\n");
  const std::string missing = scratch("missing.pdb");
  std::string names;
  std::vector<int> offsets{0};
  // The empty file and the missing one sit between two good ones, so the test also shows that
  // reading goes on after them.
  for (const std::string& f : {f1, f2, missing, f3}) {
    names += f;
    names.push_back('\0');
    // The offset is taken after the NUL, so it is the start of the next name and, after the last
    // one, the end of the block. Four files give five offsets.
    offsets.push_back(static_cast<int>(names.size()));
  }
  atom_record* atoms = nullptr;
  float *radii = nullptr, *charges = nullptr;
  int total = 0;
  int counts[4];
  ASSERT_EQ(
      pbq::read_pdbs(owner_, 4, names.data(), offsets.data(), ~1, &atoms, &total, counts, &radii, &charges),
      1);
  // Counts are running totals. A file that adds nothing repeats the total before it, and the
  // missing file does not make the call fail.
  EXPECT_EQ(std::vector<int>(counts, counts + 4), (std::vector<int>{2, 2, 2, 3}));
  ASSERT_EQ(total, 3);
  EXPECT_EQ(name_of(atoms[0]), "HG21");
  EXPECT_EQ(residue_of(atoms[0]), "VAL");
  EXPECT_EQ(name_of(atoms[1]), "N   ");
  EXPECT_FLOAT_EQ(atoms[1].x, 4.0f);  // insertion code in this reader too
  // The complemented mode 1 fills both arrays from the columns after the coordinates.
  EXPECT_FLOAT_EQ(radii[1], 1.55f);
  EXPECT_FLOAT_EQ(charges[1], -0.25f);
  EXPECT_EQ(name_of(atoms[2]), "ZN  ");
  const std::string out = take_output();
  // The mode was passed as ~1 but is printed as 1. Searching backwards from position 0 tests
  // whether the output begins with this text.
  EXPECT_EQ(out.rfind("in read_pdbs type is 1\n", 0), 0u);
  EXPECT_NE(out.find("WARNING: no atoms read from file " + f2 + "\n"), std::string::npos);
  // This reader puts a bar after the file name, which the single-file message does not have.
  EXPECT_NE(out.find("Cannot open file " + missing + "|\n"), std::string::npos);
}

TEST_F(PdbReadTest, AppendingReaderKeepsRunningBlocksAndNames) {
  const std::string f1 =
      write_file("a.pdb", "COMPND    ALPHA\r\n" + atom_line("ATOM", 1, " CA", "ALA", 'A', 1, ' ', 1, 2, 3) +
                              "  1.90  0.100\r\nTER\r\nCOMPND    BETA\r\n" +
                              atom_line("ATOM", 2, " CB", "ALA", 'A', 1, 'A', 4, 5, 6) + "  1.80 -0.100");
  const std::string f2 =
      write_file("b.pdb", atom_line("ATOM", 1, " O", "HOH", 'W', 1, ' ', 7, 8, 9) + "  1.60 -0.800\n");
  atom_record* atoms = nullptr;
  float *radii = nullptr, *charges = nullptr;
  char* names = nullptr;
  // The name count starts at -1, so a call that failed to set it would be noticed.
  int total = 0, name_count = -1, names_length = 0;
  ASSERT_EQ(pbq::read_pdb_atoms(owner_, f1.c_str(), ~1, &atoms, &total, 0, &names, &name_count, &names_length,
                                &radii, &charges),
            1);
  // The TER between the two atoms counts as a record.
  EXPECT_EQ(total, 3);
  EXPECT_EQ(name_count, 2);
  // ALPHA and BETA with a NUL each take 6 + 5 = 11 bytes.
  ASSERT_EQ(names_length, 11);
  EXPECT_EQ(std::string(names, 11), std::string("ALPHA\0BETA\0", 11));
  // total is passed twice: by address for the new total, and by value as the position at which to
  // append. The earlier three records stay in place in front of the new one.
  ASSERT_EQ(pbq::read_pdb_atoms(owner_, f2.c_str(), ~1, &atoms, &total, total, &names, &name_count,
                                &names_length, &radii, &charges),
            1);
  EXPECT_EQ(total, 4);
  // The name count is for the file just read, while the length covers the whole block. The second
  // file has no COMPND line, so the count falls to 0 and the length stays at 11.
  EXPECT_EQ(name_count, 0);
  EXPECT_EQ(names_length, 11);
  EXPECT_EQ(name_of(atoms[0]), "CA  ");
  EXPECT_TRUE(pbq::is_ter_record(atoms[1]));
  EXPECT_FLOAT_EQ(atoms[2].z, 6.0f);
  EXPECT_EQ(name_of(atoms[3]), "O   ");
  // Radii from both files line up with the atoms, and the TER slot holds zero in both arrays.
  EXPECT_EQ(std::vector<float>(radii, radii + 4), (std::vector<float>{1.9f, 0.0f, 1.8f, 1.6f}));
  EXPECT_EQ(std::vector<float>(charges, charges + 4), (std::vector<float>{0.1f, 0.0f, -0.1f, -0.8f}));
  // The owner keeps the atom block under the name pdb_atoms, and after the second call that entry
  // is the same pointer the caller was given.
  EXPECT_EQ(pbq::find_pointer_by_name("pdb_atoms", owner_), atoms);
}

}  // namespace
