/*
 * Writes atoms, vectors and binary atom lists to scratch files, then compares the text exactly or
 * reads the file back and checks it against what went in. Writers share open files by path: a
 * write to a closed path starts the file afresh and closes it again, while a write to a path the
 * caller holds open adds to it and leaves it open. Several tests therefore end by asking
 * is_file_open. Refused calls are checked through their zero return, the queued messages and, in
 * places, the absence of a file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pbq/foundation/filereg.h"
#include "pbq/foundation/object.h"
#include "pbq/molecule/atom_utils.h"
#include "pbq/molecule/elements.h"
#include "pbq/molecule/molecule.h"
#include "pbq/molecule/structure_read.h"
#include "pbq/molecule/structure_write.h"
#include "tests/pbq/molecule/structure_fixture.h"

namespace {

using pbq::atom_record;

atom_record record(const char* name, const char* residue, char chain, int serial, int resnum, float x,
                   float y, float z) {
  // Value-initialised so that fields not set below hold defined values; the binary round trip
  // compares whole records with memcmp.
  atom_record a{};
  pbq::set_atom_name(a, name);
  pbq::set_atom_residue(a, residue);
  a.chain = chain;
  a.serial = serial;
  a.residue_number = resnum;
  a.x = x;
  a.y = y;
  a.z = z;
  return a;
}

using WriteTest = StructureTest;

// The sign of the mode picks the header and its size the extra columns. Modes 1 and -2 add radius
// and charge in short form (1.70 -0.500), 2 and -3 with five decimals, 0 and -1 add nothing. Mode
// 0 has no header at all, and -1 has one without the FORMAT NUMBER line.
TEST_F(WriteTest, AtomLinesByMode) {
  const atom_record a = record("CA", "ALA", 'A', 5, 7, 1, 2, 3);
  const float radius = 1.7f, charge = -0.5f;
  const std::string line = "ATOM      5  CA  ALA A   7       1.000   2.000   3.000";
  struct Case {
    int mode;
    std::string header;
    std::string extra;
  };
  const std::vector<Case> cases = {
      {0, "", ""},
      {1, "GRASP PDB FILE\nFORMAT NUMBER=1\n", "  1.70 -0.500"},
      {2, "GRASP PDB FILE\nFORMAT NUMBER=1\n", "    1.70000   -0.50000"},
      {-1, "GRASP ATOM FILE\n", ""},
      {-2, "GRASP ATOM FILE\nFORMAT NUMBER=1\n", "  1.70 -0.500"},
      {-3, "GRASP ATOM FILE\nFORMAT NUMBER=1\n", "    1.70000   -0.50000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string path = scratch("m.pdb");
    ASSERT_EQ(pbq::write_pdb_atoms(path.c_str(), c.mode, &a, 1, &radius, &charge), 1);
    // Each case reuses the same path, so this exact comparison would also fail if a write left
    // text of the previous case behind.
    EXPECT_EQ(read_file(path), c.header + line + c.extra + "\nTER\n");
    EXPECT_EQ(pbq::is_file_open(path.c_str()), 0);
  }
}

// Zero serials and residue numbers and a null chain come out blank. Numbers too long for their
// columns keep the last digits: serial 123456 becomes 23456 and residue 1234 becomes 234. A TER
// record in the array is written as an ordinary ATOM line, and the closing TER still follows it.
TEST_F(WriteTest, NumberColumns) {
  const std::vector<atom_record> atoms = {
      record("N", "GLY", '\0', 0, 0, -1.5f, 0, 0),
      record("HG21", "VAL", 'B', 123456, 1234, 0, 0, 0),
      pbq::make_ter_record(),
  };
  const std::string path = scratch("n.pdb");
  ASSERT_EQ(pbq::write_pdb_atoms(path.c_str(), 0, atoms.data(), 3, nullptr, nullptr), 1);
  EXPECT_EQ(read_file(path),
            "ATOM         N   GLY            -1.500   0.000   0.000\n"
            "ATOM  23456  HG21VAL B 234       0.000   0.000   0.000\n"
            "ATOM         TER TER T           0.000   0.000   0.000\n"
            "TER\n");
  // Missing value arrays are written as zeros.
  ASSERT_EQ(pbq::write_pdb_atoms(path.c_str(), 1, atoms.data(), 1, nullptr, nullptr), 1);
  EXPECT_NE(read_file(path).find("0.000  0.00  0.000\n"), std::string::npos);
}

TEST_F(WriteTest, DelphiPdbRoundTrip) {
  int m = 0;
  ASSERT_EQ(pbq::read_molecule_file(data("two_chains.pdb").c_str(), "pdb", &m), 1);
  // Radii and charges are filled in before writing because the delphi columns hold zeros for
  // missing values, and zeros coming back would prove little.
  ASSERT_EQ(pbq::assign_radii_by_element(m), 1);
  int n = 0;
  pbq::km_get_molecule_atom_count(&n, m);
  // The arrays and loops below are fixed at eight atoms, so any other count has to stop the test
  // here.
  ASSERT_EQ(n, 8);
  std::vector<float> q(8);
  // Runs from -0.875 to 0.7665, covering both signs. Steps of 0.2345 need a fourth decimal, as in
  // -0.6405 for i = 1, so rounding to three decimals is really exercised.
  for (int i = 0; i < 8; ++i) q[i] = -0.875f + 0.2345f * static_cast<float>(i);
  ASSERT_EQ(pbq::km_set_molecule_charges(q.data(), m), 1);

  const std::string path = scratch("out.pdb");
  ASSERT_EQ(pbq::write_molecule_file(path.c_str(), "delphi_pdb", m), 1);
  int back = 0;
  ASSERT_EQ(pbq::read_molecule_file(path.c_str(), "delphi_pdb", &back), 1);

  int nb = 0;
  pbq::km_get_molecule_atom_count(&nb, back);
  ASSERT_EQ(nb, n);
  std::vector<atom_record> a(8), b(8);
  pbq::molecule_to_atom_array(m, a.data());
  pbq::molecule_to_atom_array(back, b.data());
  std::vector<float> ra(8), rb(8), qb(8);
  pbq::km_get_molecule_radii(ra.data(), m);
  pbq::km_get_molecule_radii(rb.data(), back);
  pbq::km_get_molecule_charges(qb.data(), back);
  // Written with three decimals (coordinates, charges) and two (radii).
  const double half_mill = 0.0005 + 1e-6, half_cent = 0.005 + 1e-6;
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(name_of(b[i]), name_of(a[i]));
    EXPECT_EQ(residue_of(b[i]), residue_of(a[i]));
    EXPECT_EQ(b[i].chain, a[i].chain);
    EXPECT_EQ(b[i].serial, a[i].serial);
    EXPECT_EQ(b[i].residue_number, a[i].residue_number);
    EXPECT_NEAR(b[i].x, a[i].x, half_mill);
    EXPECT_NEAR(b[i].y, a[i].y, half_mill);
    EXPECT_NEAR(b[i].z, a[i].z, half_mill);
    EXPECT_NEAR(rb[i], ra[i], half_cent);
    EXPECT_NEAR(qb[i], q[i], half_mill);
  }
  EXPECT_EQ(pbq::is_file_open(path.c_str()), 0);
}

TEST_F(WriteTest, MoleculeFileRefusals) {
  int m = pbq::km_create_molecule();
  const std::string path = scratch("x.pdb");
  EXPECT_EQ(pbq::write_molecule_file(path.c_str(), "pdb", m), 0);  // no atom count
  const atom_record a = record("O", "HOH", 'W', 1, 1, 0.5f, 0, 0);
  ASSERT_EQ(pbq::atom_array_to_molecule(m, &a, 1), 1);
  EXPECT_EQ(pbq::write_molecule_file(path.c_str(), "mol2", m), 0);
  // Covers both refusals above: neither the missing atoms nor the unknown type may leave a file
  // behind.
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(pbq::write_molecule_file("", "pdb", m), 0);
  EXPECT_TRUE(error_queued("file name length\n"));
  const std::string unwritable = scratch("no/such/dir.pdb");
  EXPECT_EQ(pbq::write_molecule_file(unwritable.c_str(), "pdb", m), 0);
  EXPECT_NE(take_output().find("Cannot open file " + unwritable + "\n"), std::string::npos);

  // Without radii or charges the delphi columns hold zeros.
  ASSERT_EQ(pbq::write_molecule_file(path.c_str(), "DELPHI_PDB", m), 1);
  EXPECT_EQ(read_file(path),
            "GRASP PDB FILE\nFORMAT NUMBER=1\n"
            "ATOM      1  O   HOH W   1       0.500   0.000   0.000  0.00  0.000\nTER\n");
  // Type names are accepted in upper case too. The plain type gives the text of mode 0, where
  // delphi_pdb gave that of mode 1, and it replaces the earlier content.
  ASSERT_EQ(pbq::write_molecule_file(path.c_str(), "PDB", m), 1);
  EXPECT_EQ(read_file(path), "ATOM      1  O   HOH W   1       0.500   0.000   0.000\nTER\n");
}

TEST_F(WriteTest, PathHeldOpenCollectsSeveralWrites) {
  const std::string path = scratch("both.pdb");
  std::FILE* f = pbq::open_file_shared(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  const atom_record a = record("C1", "LIG", 'L', 1, 1, 1, 1, 1);
  const atom_record b = record("C2", "LIG", 'L', 2, 1, 2, 2, 2);
  ASSERT_EQ(pbq::write_pdb_atoms(path.c_str(), 0, &a, 1, nullptr, nullptr), 1);
  ASSERT_EQ(pbq::write_pdb_atoms(path.c_str(), 0, &b, 1, nullptr, nullptr), 1);
  EXPECT_EQ(pbq::is_file_open(path.c_str()), 1);
  // The two writes left the file open, so the caller's own close is the one that ends it. It has
  // to come before read_file, or buffered text might not be on disk yet.
  ASSERT_EQ(pbq::close_file_pointer(f), 1);
  const std::string text = read_file(path);
  EXPECT_EQ(text.substr(0, 4), "ATOM");
  // Each write ends with its own TER, so the second block starts right after the first one's.
  EXPECT_NE(text.find("TER\nATOM      2  C2"), std::string::npos);
}

// One vector is given in three layouts: float vectors with atom records, floats with floats, and
// doubles with doubles. All must give the same text. With the point at the origin, the second
// triple is the vector negated: (1, 2, -2) prints as -1, -2, 2.
TEST_F(WriteTest, GraspVectors) {
  const std::string head = "GRASP VECTOR FILE\nFORMAT NUMBER= 1\n";
  const std::string line =
      "VECTOR" + std::string(17, ' ') + "   0.000    0.000    0.000   -1.000   -2.000    2.000\n";
  const float v[3] = {1, 2, -2};
  const float pf[3] = {0, 0, 0};
  const double vd[3] = {1, 2, -2};
  const double pd[3] = {0, 0, 0};
  const atom_record at = record("C", "UNK", 'A', 1, 1, 0, 0, 0);
  const std::string path = scratch("v.grasp");
  ASSERT_EQ(pbq::write_grasp_vectors(path.c_str(), pbq::grasp_items_atoms, v, &at, 1), 1);
  EXPECT_EQ(read_file(path), head + line);
  ASSERT_EQ(pbq::write_grasp_vectors(path.c_str(), pbq::grasp_items_floats, v, pf, 1), 1);
  EXPECT_EQ(read_file(path), head + line);
  ASSERT_EQ(pbq::write_grasp_vectors(path.c_str(), pbq::grasp_items_doubles, vd, pd, 1), 1);
  EXPECT_EQ(read_file(path), head + line);
  // An item kind of 3 is refused, and the path must not stay open afterwards.
  EXPECT_EQ(pbq::write_grasp_vectors(path.c_str(), 3, vd, pd, 1), 0);
  EXPECT_EQ(pbq::is_file_open(path.c_str()), 0);
}

TEST_F(WriteTest, BinaryAtomListRoundTrip) {
  // The explicit length keeps the embedded nulls: 6 bytes for the first name and 7 for the second,
  // 13 in all.
  const std::string names("a.pdb\0bb.pdb\0", 13);
  // Start of each name, followed by the total length, so there is one more offset than there are
  // files.
  std::vector<int> offsets = {0, 6, 13};
  const pbq::file_list list{2, const_cast<char*>(names.data()), offsets.data()};
  // Running atom totals, not counts per file: atoms 0 to 2 belong to the first name and 3 to 6 to
  // the second.
  const pbq::alist_entry alist[2] = {3, 7};
  std::vector<atom_record> atoms;
  std::vector<float> radii, charges;
  for (int i = 0; i < 7; ++i) {
    atom_record a = record(i < 3 ? "O" : "CA", i < 3 ? "HOH" : "ALA", i < 3 ? 'W' : 'A', i + 1, 1 + i / 2,
                           0.5f * i, -1.25f * i, 3.0f);
    a.kind = i == 6 ? 2 : 1;
    // A non-zero mark that must not survive the trip; the comparison below expects 0 in its place.
    a.reserved = 0x5a;
    atoms.push_back(a);
    radii.push_back(1.0f + 0.1f * i);
    charges.push_back(-0.3f * i);
  }
  const int owner = pbq::km_create_molecule();

  const std::string plain = scratch("plain.bin");
  ASSERT_EQ(pbq::write_atom_list_file(plain.c_str(), list, atoms.data(), alist), 1);
  // Sizes in bytes: three offsets of 4, 13 of names, two list entries of 4, and seven atoms of 36.
  // The file is 4 bytes longer than their sum, 289 in all.
  EXPECT_EQ(take_output(), "in binary write: 12 13 8 252\n");
  EXPECT_EQ(read_file(plain).size(), 4u + 12 + 13 + 8 + 252);
  pbq::file_list got{};
  atom_record* ra = nullptr;
  pbq::alist_entry* al = nullptr;
  ASSERT_EQ(pbq::read_atom_list_file(owner, plain.c_str(), &got, &ra, &al), 1);
  ASSERT_EQ(got.count, 2);
  EXPECT_EQ(std::string(got.names, 13), names);
  EXPECT_EQ(std::vector<int>(got.offsets, got.offsets + 3), offsets);
  EXPECT_EQ(al[0], 3);
  EXPECT_EQ(al[1], 7);
  for (int i = 0; i < 7; ++i) {
    atom_record expect = atoms[i];
    expect.reserved = 0;  // the file holds no stray bytes
    EXPECT_EQ(std::memcmp(&ra[i], &expect, sizeof expect), 0) << i;
  }

  const std::string charged = scratch("charged.bin");
  // The writer takes charges before radii, whereas the reader below hands back radii before
  // charges. Both are float arrays, so the compiler would not catch a swap.
  ASSERT_EQ(pbq::write_atom_list_file_charged(charged.c_str(), list, atoms.data(), alist, charges.data(),
                                              radii.data()),
            1);
  float *rr = nullptr, *rq = nullptr;
  ASSERT_EQ(pbq::read_atom_list_file_charged(owner, charged.c_str(), &got, &ra, &al, &rr, &rq), 1);
  // Exact equality is right here, unlike in the text round trip, because the floats are stored in
  // binary and not rounded to decimals.
  EXPECT_EQ(std::vector<float>(rr, rr + 7), radii);
  EXPECT_EQ(std::vector<float>(rq, rq + 7), charges);
  EXPECT_EQ(ra[6].kind, 2);

  // Nothing to lay out: refused without a file.
  const pbq::file_list empty{0, const_cast<char*>(names.data()), offsets.data()};
  EXPECT_EQ(pbq::write_atom_list_file(scratch("e.bin").c_str(), empty, atoms.data(), alist), 0);
  EXPECT_FALSE(std::filesystem::exists(scratch("e.bin")));
}

}  // namespace
