/*
 * Runs the mol2 readers on a two-molecule file and on small files written for the purpose, and
 * checks names, residues, charges, radii and messages. The single-file reader joins the molecules
 * of a file without separators, while the multi-file reader takes packed names with offsets and
 * puts TER records between molecules. Radii come from radius_by_atom_name, which is also tested by
 * itself. Results are handed out through pointers that start as null, with the fixture's molecule
 * as owner. Since take_output also clears what was printed, the order of calls decides which
 * messages a check sees.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pbq/foundation/object.h"
#include "pbq/molecule/molecule.h"
#include "pbq/molecule/structure_read.h"
#include "tests/pbq/molecule/structure_fixture.h"

namespace {

using pbq::atom_record;

class Mol2Test : public StructureTest {
 protected:
  void SetUp() override {
    StructureTest::SetUp();
    owner_ = pbq::km_create_molecule();
    // Several tests compare printed text exactly, so the owner's verbosity is fixed before
    // anything is read.
    pbq::set_object_verbosity("standard", owner_);
  }
  int owner_ = 0;
};

// The hand-made file: water, then a fragment whose header announces three
// atoms but whose atom section holds two before its bond section.
TEST_F(Mol2Test, SingleFileGivesNamesChargesAndRadiiByName) {
  atom_record* atoms = nullptr;
  float *charges = nullptr, *radii = nullptr;
  int n = 0;
  ASSERT_EQ(pbq::read_mol2_file(owner_, data("two_molecules.mol2").c_str(), 1, &atoms, &n, &charges, &radii),
            1);
  // Three atoms of water and two of the fragment. The announced count of three for the fragment is
  // not relied on, or the total would be six.
  ASSERT_EQ(n, 5);
  const char* names[] = {"O   ", "H   ", "H   ", "C   ", "Cl  "};
  // Serials come from the file and restart at 1 in the second molecule, so they do not identify an
  // atom within the joined array.
  const int serials[] = {1, 2, 3, 1, 2};
  const float q[] = {-0.834f, 0.417f, 0.417f, 0.1f, -0.1f};
  // The last two radii show that Cl is matched as chlorine, 1.9, and not shortened to carbon, 1.7.
  const float r[] = {1.6f, 1.0f, 1.0f, 1.7f, 1.9f};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(name_of(atoms[i]), names[i]);
    // Residue name, residue number and chain are fixed defaults here; the protein test below shows
    // the names being taken from the file.
    EXPECT_EQ(residue_of(atoms[i]), "UNK");
    EXPECT_EQ(atoms[i].residue_number, 1);
    EXPECT_EQ(atoms[i].chain, 'A');
    EXPECT_EQ(atoms[i].serial, serials[i]);
    EXPECT_FLOAT_EQ(charges[i], q[i]);
    EXPECT_FLOAT_EQ(radii[i], r[i]);
  }
  EXPECT_FLOAT_EQ(atoms[1].x, 0.9572f);
  EXPECT_FLOAT_EQ(atoms[4].x, 6.75f);
}

TEST_F(Mol2Test, MultiFileReaderPutsTerBetweenMolecules) {
  const std::string path = data("two_molecules.mol2");
  // Appending the NUL as a char keeps it in the string. The third offset marks the end of the
  // block, so two files need three offsets.
  std::string names = path + '\0' + path + '\0';
  const int offsets[] = {0, static_cast<int>(path.size()) + 1, static_cast<int>(names.size())};
  atom_record* atoms = nullptr;
  float *charges = nullptr, *radii = nullptr;
  int total = 0;
  int counts[2];
  ASSERT_EQ(
      pbq::read_mol2_files(owner_, 2, names.data(), offsets, ~2, &atoms, &total, counts, &charges, &radii),
      1);
  // Molecules counted over both files: TER before all but the first.
  EXPECT_EQ(counts[0], 6);
  EXPECT_EQ(counts[1], 13);
  ASSERT_EQ(total, 13);
  const char* expect[] = {"O", "H", "H", "TER", "C", "Cl", "TER", "O", "H", "H", "TER", "C", "Cl"};
  for (int i = 0; i < 13; ++i) {
    // Stored names are padded with blanks, so the comparison is cut to the length of the expected
    // text.
    EXPECT_EQ(name_of(atoms[i]).substr(0, std::string(expect[i]).size()), expect[i]) << i;
    EXPECT_EQ(charges[i], 0.0f);
    EXPECT_EQ(radii[i], 0.0f);
  }
  // This reader gives chain U where the single-file reader gives A.
  EXPECT_EQ(atoms[0].chain, 'U');
  // In two's complement ~2 is -3, and the message prints the mode as it was passed. In this mode
  // the charge and radius arrays exist but hold zeros.
  EXPECT_EQ(take_output(), "type is -3\nmultmol is 1\n");
}

TEST_F(Mol2Test, ProteinModeTakesNamesAndResiduesFromTheAtomLines) {
  const std::string path = write_file("p.mol2",
                                      "PROTEIN\n@<TRIPOS>MOLECULE\np\n2\nPROTEIN\nNO_CHARGES\n"
                                      "@<TRIPOS>ATOM\n"
                                      "1 CA 1.0 2.0 3.0 C.3 17 ALA17 0.25\n"
                                      "2 OXT 4.0 5.0 6.0 O.co2 18 GLY18\n");
  atom_record* atoms = nullptr;
  float *charges = nullptr, *radii = nullptr;
  int n = 0;
  ASSERT_EQ(pbq::read_mol2_file(owner_, path.c_str(), 1, &atoms, &n, &charges, &radii), 1);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(name_of(atoms[0]), "CA  ");
  // The digits of ALA17 are stripped from the residue name.
  EXPECT_EQ(residue_of(atoms[0]), "ALA");
  EXPECT_EQ(atoms[0].residue_number, 17);
  // The charge on the atom line is used even though the header says NO_CHARGES.
  EXPECT_FLOAT_EQ(charges[0], 0.25f);
  EXPECT_FLOAT_EQ(radii[0], 1.7f);  // CA shortened to C
  EXPECT_EQ(name_of(atoms[1]), "OXT ");
  EXPECT_EQ(residue_of(atoms[1]), "GLY");
  EXPECT_FLOAT_EQ(atoms[1].z, 6.0f);
  EXPECT_EQ(charges[1], 0.0f);  // no charge field
}

TEST_F(Mol2Test, RadiusByAtomName) {
  struct Case {
    const char* name;
    int entry;
    float radius;
  };
  // Case and leading blanks do not matter. A name that fits no entry is shortened, so CA is carbon
  // and HG1 hydrogen, while ZN and Na match with both letters. Entry 0 stands for no match and
  // goes with the default radius of 2.0.
  const std::vector<Case> cases = {
      {"ZN", 13, 1.34f}, {"CA  ", 2, 1.7f}, {"HG1", 1, 1.0f}, {"cl", 9, 1.9f}, {" Na ", 17, 1.2f},
      {"F", 5, 1.2f},    {"SI1", 10, 1.6f}, {"Q1", 0, 2.0f},  {"", 0, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The start value of -1 proves that the radius is written for unmatched names too.
    float r = -1.0f;
    EXPECT_EQ(pbq::radius_by_atom_name(owner_, c.name, &r), c.entry);
    EXPECT_FLOAT_EQ(r, c.radius);
  }
  // Discards the warnings of the loop, so that the next check sees the one for Q1 alone.
  take_output();
  float r = 0;
  pbq::radius_by_atom_name(owner_, "Q1", &r);
  EXPECT_EQ(take_output(), "WARNING: no match for atom name Q1     (default radius 2.0A assigned\n");
}

TEST_F(Mol2Test, FailuresAreReturnedNotEnded) {
  atom_record* atoms = nullptr;
  float *charges = nullptr, *radii = nullptr;
  // With -1 as the start value, a failed read that set the count to zero would be noticed.
  int n = -1;
  const std::string missing = scratch("missing.mol2");
  EXPECT_EQ(pbq::read_mol2_file(owner_, missing.c_str(), 1, &atoms, &n, &charges, &radii), 0);
  EXPECT_EQ(atoms, nullptr);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(take_output(), "Cannot open file " + missing + "\n");

  std::string names = missing + '\0';
  const int offsets[] = {0, static_cast<int>(names.size())};
  int counts[1];
  EXPECT_EQ(pbq::read_mol2_files(owner_, 1, names.data(), offsets, 1, &atoms, &n, counts, &charges, &radii),
            0);

  const std::string empty = write_file("empty.mol2", "# nothing here\n");
  // A file without atoms is a success with a count of zero and a queued warning, unlike a file
  // that cannot be opened.
  EXPECT_EQ(pbq::read_mol2_file(owner_, empty.c_str(), 1, &atoms, &n, &charges, &radii), 1);
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(warning_queued("no atoms found from reading mol2 file " + empty + "\n"));
}

}  // namespace
