/*
 * Exercises the step from list files, radius and charge tables and TER-separated atom arrays to
 * table entries and molecules. ListTest gives a test its own owner molecule, which the file list
 * and table readers take as their first argument. ListFileTest builds on it and moves the process
 * into the data directory, because molecules.list and some structure files are opened by relative
 * name. Molecule lists are integer handles, compared through molecules_of, which reduces a list to
 * names and atom counts in list order. Failure cases check for a return value of 0 and often for
 * what became of the caller's outputs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pbq/foundation/list.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/object.h"
#include "pbq/molecule/atom_utils.h"
#include "pbq/molecule/molecule.h"
#include "pbq/molecule/structure_read.h"
#include "tests/pbq/molecule/structure_fixture.h"

namespace {

using pbq::atom_record;

// The names lie in one packed block. Entry i starts at offsets[i] and runs to its NUL, so an empty
// name still yields an entry.
std::vector<std::string> names_of(const pbq::file_list& l) {
  std::vector<std::string> out;
  for (int i = 0; i < l.count; ++i) out.emplace_back(l.names + l.offsets[i]);
  return out;
}

// The file name and atom count of each molecule of a list.
std::vector<std::pair<std::string, int>> molecules_of(int list) {
  std::vector<std::pair<std::string, int>> out;
  for (int i = 0; i < pbq::list_count(list); ++i) {
    const int m = pbq::list_member(list, i);
    // Name and count start out empty and zero, so a molecule without them shows up as {"", 0} in a
    // failed comparison instead of as leftover memory.
    char name[256] = "";
    pbq::km_get_molecule_file_name(name, sizeof name, m);
    int n = 0;
    pbq::km_get_molecule_atom_count(&n, m);
    out.emplace_back(name, n);
  }
  return out;
}

atom_record named(const char* name) {
  atom_record a{};
  pbq::set_atom_name(a, name);
  pbq::set_atom_residue(a, "UNK");
  a.chain = 'A';
  return a;
}

class ListTest : public StructureTest {
 protected:
  void SetUp() override {
    StructureTest::SetUp();
    owner_ = pbq::km_create_molecule();
  }
  int owner_ = 0;
};

// Of the seven lines the two comments vanish, even the indented one, and five entries remain.
// Blanks after an equals sign are dropped while the one before it stays, so "name =  a.pdb"
// becomes "name =a.pdb". The tab is kept, the carriage return goes, the empty line counts as an
// entry, and the last line needs no newline.
TEST_F(ListTest, FileListLines) {
  const std::string path = write_file("names.list",
                                      "! a comment\n"
                                      "name =  a.pdb\n"
                                      "   ! indented comment\n"
                                      "\tb.pdb\r\n"
                                      "\n"
                                      "x== y\n"
                                      "last.pdb");
  pbq::file_list l{};
  ASSERT_EQ(pbq::read_file_list(owner_, path.c_str(), &l), 1);
  EXPECT_EQ(names_of(l), (std::vector<std::string>{"name =a.pdb", "\tb.pdb", "", "x==y", "last.pdb"}));
  // The offset after the last entry is the length of the packed block: each name plus its NUL, 34
  // bytes here. The empty name accounts for the single 1.
  EXPECT_EQ(l.offsets[l.count], 12 + 7 + 1 + 5 + 9);

  // The count of 7 is a marker: a list that cannot be opened must leave the caller's struct as it
  // was.
  pbq::file_list untouched{7, nullptr, nullptr};
  EXPECT_EQ(pbq::read_file_list(owner_, scratch("none").c_str(), &untouched), 0);
  EXPECT_EQ(untouched.count, 7);
}

TEST_F(ListTest, AssignmentTables) {
  // Radius lines go by column: name from column 1, residue from column 7, value from column 13.
  // The header line and the comment line yield no entry, so six lines give four entries.
  const std::string radii = write_file("r.siz",
                                       "! radius table\n"
                                       "atom__res_radius\n"
                                       "CA    ALA   1.90\n"
                                       "c           1.70 ! carbon\n"
                                       "N     GLY   1.65!x\n"
                                       "O           1.5299999999999999999\n");
  pbq::assignment_entry* e = nullptr;
  int n = 0;
  ASSERT_EQ(pbq::read_assignment_table(owner_, radii.c_str(), &e, &n, pbq::assignment_table_radius), 1);
  ASSERT_EQ(n, 4);
  // In a radius table the unfilled places of a name or residue become question marks, which match
  // any character. That is how a bare C can serve for CB.
  EXPECT_EQ(std::string(e[0].name, 4), "CA??");
  EXPECT_EQ(std::string(e[0].residue, 4), "ALA?");
  EXPECT_EQ(e[0].chain, '?');
  EXPECT_FLOAT_EQ(e[0].value, 1.9f);
  // The sum is 115. Bits 1 and 2 stand for the two characters of CA, and 16, 32 and 64 for the
  // three of ALA; the places filled with question marks add nothing.
  EXPECT_EQ(e[0].specificity, 1 | 2 | 16 | 32 | 64);
  // The lower-case c of the file has become upper case, and its missing residue matches any
  // residue.
  EXPECT_EQ(std::string(e[1].name, 4), "C???");
  EXPECT_EQ(std::string(e[1].residue, 4), "????");
  EXPECT_FLOAT_EQ(e[1].value, 1.7f);
  EXPECT_FLOAT_EQ(e[2].value, 1.65f);
  // Columns 13 to 21 hold 1.5299999, which is within the four float steps that EXPECT_FLOAT_EQ
  // allows around 1.53.
  EXPECT_FLOAT_EQ(e[3].value, 1.53f);  // cut after column 21

  // A record named CA in ALA takes the more specific entry; CB the carbon.
  atom_record atoms[2] = {named("CA  "), named("CB  ")};
  pbq::set_atom_residue(atoms[0], "ALA");
  float values[2];
  pbq::assign_by_name_pattern(atoms, 2, e, n, values);
  EXPECT_FLOAT_EQ(values[0], 1.9f);
  EXPECT_FLOAT_EQ(values[1], 1.7f);

  const std::string charges =
      write_file("q.crg", std::string("atom  resnumbc charge\n"
                                      "N     ALA    A -0.40\n") +
                              "H" + std::string(14, ' ') + "0.75\n" + "OXT   ASP      -0.5\n");
  // The second read replaces e and n and does not add to them: n goes from 4 to 3.
  ASSERT_EQ(pbq::read_assignment_table(owner_, charges.c_str(), &e, &n, pbq::assignment_table_charge), 1);
  ASSERT_EQ(n, 3);
  // Unlike radius entries, a charge entry keeps blanks in a field that is partly filled, so N does
  // not match NE or other longer names. A field that is wholly blank still becomes question marks,
  // as the H line shows for its residue and chain.
  EXPECT_EQ(std::string(e[0].name, 4), "N   ");
  EXPECT_EQ(std::string(e[0].residue, 4), "ALA ");
  EXPECT_EQ(e[0].chain, 'A');
  EXPECT_FLOAT_EQ(e[0].value, -0.4f);
  EXPECT_EQ(std::string(e[1].residue, 4), "????");
  EXPECT_EQ(e[1].chain, '?');
  EXPECT_FLOAT_EQ(e[1].value, 0.75f);  // the value is read from column 16
  EXPECT_FLOAT_EQ(e[2].value, -0.5f);
}

// A leading TER and two TER records in a row must not make empty molecules: the eight records give
// three molecules of one, two and one atoms.
TEST_F(ListTest, SplitAtTerRecordsAndNameTheParts) {
  const atom_record ter = pbq::make_ter_record();
  const std::vector<atom_record> atoms = {ter, named("O"), ter, ter, named("C"), named("N"), ter, named("S")};
  // The charges run parallel to the records, TER included, so a TER takes up a slot. The second
  // molecule gets slots 4 and 5, which makes its second charge 0.25.
  const float charges[] = {0, -1, 0, 0, 0.5f, 0.25f, 0, 2};
  const int list = pbq::list_create();
  // With a single name the first molecule takes it as it is. Later ones get a number placed before
  // the extension, starting at 2.
  ASSERT_EQ(pbq::extract_molecules_from_pdb_array(list, atoms.data(), charges, nullptr, "mol.pdb", 0,
                                                  static_cast<int>(atoms.size())),
            1);
  EXPECT_EQ(molecules_of(list),
            (std::vector<std::pair<std::string, int>>{{"mol.pdb", 1}, {"mol_2.pdb", 2}, {"mol_3.pdb", 1}}));
  float q[2];
  ASSERT_EQ(pbq::km_get_molecule_charges(q, pbq::list_member(list, 1)), 1);
  EXPECT_EQ(q[1], 0.25f);
  EXPECT_EQ(pbq::km_has_molecule_radii(pbq::list_member(list, 1)), 0);

  // Names from a block, then numbered forms of the last one taken.
  const char block[] = "first\0second.x.pdb";
  const int list2 = pbq::list_create();
  // Passing 1 makes two names available, so the argument works as the index of the last name. The
  // size has to be sizeof block, because the NUL between the names would end a strlen early.
  ASSERT_EQ(pbq::extract_molecules_from_pdb_array(list2, atoms.data(), nullptr, nullptr, block, 1,
                                                  static_cast<int>(atoms.size()), sizeof block),
            1);
  // The third molecule is numbered 2, not 3, since the count starts from the last name taken. The
  // number goes before the last dot, which leaves the ".x" part alone.
  EXPECT_EQ(molecules_of(list2), (std::vector<std::pair<std::string, int>>{
                                     {"first", 1}, {"second.x.pdb", 2}, {"second.x_2.pdb", 1}}));
  // More names asked for than the block holds: numbering takes over.
  const int list3 = pbq::list_create();
  ASSERT_EQ(pbq::extract_molecules_from_pdb_array(list3, atoms.data(), nullptr, nullptr, "only", 5,
                                                  static_cast<int>(atoms.size()), 5),
            1);
  EXPECT_EQ(molecules_of(list3),
            (std::vector<std::pair<std::string, int>>{{"only", 1}, {"only_2", 2}, {"only_3", 1}}));

  // An array of zero records is a failure with a queued warning, not a success with an empty list.
  EXPECT_EQ(pbq::extract_molecules_from_pdb_array(list, atoms.data(), nullptr, nullptr, "x", 0, 0), 0);
  EXPECT_TRUE(warning_queued("no atoms sent to extract_molecules_from_pdb_array\n"));
}

// The hand-made list names the two-chain file (two COMPND names, two
// molecules) and a file of three molecules without names.
class ListFileTest : public ListTest {
 protected:
  void SetUp() override {
    ListTest::SetUp();
    old_ = std::filesystem::current_path();
    // The working directory belongs to the whole process, so the old one is saved first and put
    // back in TearDown. Otherwise later tests would start in the data directory.
    std::filesystem::current_path(data(""));
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    ListTest::TearDown();
  }
  std::filesystem::path old_;
};

TEST_F(ListFileTest, PdbListGivesNamedMolecules) {
  int list = 0;
  ASSERT_EQ(pbq::read_list_by_type("molecules.list", "pdb", &list), 1);
  // COMPND names take the place of the file name where a file has them. The file without them
  // falls back to its own name and the numbered forms.
  EXPECT_EQ(molecules_of(list), (std::vector<std::pair<std::string, int>>{{"FIRST CHAIN", 4},
                                                                          {"SECOND CHAIN", 4},
                                                                          {"three_parts.pdb", 1},
                                                                          {"three_parts_2.pdb", 2},
                                                                          {"three_parts_3.pdb", 1}}));
  const int second = pbq::list_member(list, 1);
  std::vector<atom_record> a(4);
  ASSERT_EQ(pbq::molecule_to_atom_array(second, a.data()), 1);
  EXPECT_EQ(name_of(a[3]), "ZN  ");
  EXPECT_EQ(a[0].chain, 'B');
  EXPECT_FLOAT_EQ(a[1].x, 11.458f);
  EXPECT_EQ(pbq::km_has_molecule_radii(second), 0);
  // The reading blocks went with the read; only the member array stays.
  EXPECT_EQ(pbq::find_pointer_by_name("pdb_atoms", list), nullptr);
  EXPECT_EQ(pbq::find_pointer_by_name("alist", list), nullptr);

  // As delphi_pdb the occupancy and B columns are read as radius and charge.
  int dlist = 0;
  ASSERT_EQ(pbq::read_list_by_type("molecules.list", "delphi_pdb", &dlist), 1);
  ASSERT_EQ(pbq::list_count(dlist), 5);
  // Four slots suffice because the second molecule has four atoms; the last is the zinc, whose
  // occupancy of 1.0 arrives as its radius.
  float r[4];
  ASSERT_EQ(pbq::km_get_molecule_radii(r, pbq::list_member(dlist, 1)), 1);
  EXPECT_EQ(r[3], 1.0f);
}

TEST_F(ListFileTest, Mol2ListAndUnknownTypes) {
  const std::string lst = write_file("m.list", data("two_molecules.mol2") + "\n");
  int list = 0;
  ASSERT_EQ(pbq::read_list_by_type(lst.c_str(), "mol2", &list), 1);
  // The mol2 file holds two molecules, yet it becomes one list member with all 3 + 2 atoms.
  // Splitting into several members is seen with the PDB files.
  ASSERT_EQ(pbq::list_count(list), 1);
  const int m = pbq::list_member(list, 0);
  int n = 0;
  pbq::km_get_molecule_atom_count(&n, m);
  EXPECT_EQ(n, 5);
  float q[5];
  ASSERT_EQ(pbq::km_get_molecule_charges(q, m), 1);
  EXPECT_FLOAT_EQ(q[0], -0.834f);

  // A type that is not known must be refused without touching the handle, hence a start value that
  // no one would take for a result.
  int none = 12345;
  EXPECT_EQ(pbq::read_list_by_type(lst.c_str(), "xyz", &none), 0);
  EXPECT_EQ(none, 12345);

  // A list that names a file that is not there fails as a whole.
  const std::string bad = write_file("bad.list", "two_chains.pdb\nnot_there.pdb\n");
  int failed = 0;
  // The first file of the list is good, so this shows that one success does not rescue the read.
  EXPECT_EQ(pbq::read_list_by_type(bad.c_str(), "pdb", &failed), 0);
  EXPECT_EQ(pbq::read_molecule_list_file(scratch("no.list").c_str(), "pdb", failed), 0);
  EXPECT_TRUE(warning_queued("list file not read properly/existing\n"));
}

TEST_F(ListFileTest, MoleculeFileTypes) {
  int m = 0;
  // The delphi type is what makes a PDB read keep radii; with plain pdb the molecule would have
  // none.
  EXPECT_EQ(pbq::read_molecule_file("two_chains.pdb", "delphi", &m), 1);
  float r[8];
  EXPECT_EQ(pbq::km_get_molecule_radii(r, m), 1);
  int mol2 = 0;
  // The mol2 molecule has five atoms, so r[4] is the chlorine, with the radius found from its
  // name.
  EXPECT_EQ(pbq::read_molecule_file(data("two_molecules.mol2").c_str(), "mol2_charged", &mol2), 1);
  EXPECT_EQ(pbq::km_get_molecule_radii(r, mol2), 1);
  EXPECT_FLOAT_EQ(r[4], 1.9f);
  EXPECT_EQ(pbq::km_has_molecule_charges(mol2), 1);

  int other = 0;
  EXPECT_EQ(pbq::read_molecule_file("two_chains.pdb", "mol3", &other), 0);
  EXPECT_NE(other, 0);  // the molecule is handed out all the same
  int missing = 0;
  // A failed read records no atom count at all, which differs from a count of zero.
  EXPECT_EQ(pbq::read_molecule_file("not_there.pdb", "pdb", &missing), 0);
  EXPECT_EQ(pbq::km_has_molecule_atom_count(missing), 0);
}

}  // namespace
