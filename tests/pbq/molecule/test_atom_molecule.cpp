/*
 * Checks the molecule layer on small hand-made inputs: records copied in and out, rotations,
 * elements and radii, bonds, extents, gathering over a list, and warning texts. Where a molecule
 * is involved, data goes in through the setters, the function under test runs, and the getters
 * read the result. The atom count has to be set before coordinates, radii or charges, since those
 * setters take no length; atom_array_to_molecule() takes the count itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "pbq/foundation/list.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/object.h"
#include "pbq/foundation/queues.h"
#include "pbq/foundation/tracked_alloc.h"
#include "pbq/molecule/atom_utils.h"
#include "pbq/molecule/elements.h"
#include "pbq/molecule/molecule.h"
#include "tests/pbq/foundation/toolkit_fixture.h"

namespace {

// Owns one molecule handle for a scope, so it is freed even when an ASSERT leaves the test early.
// Pass m.h and not the wrapper: a copy would free the same handle twice.
struct Molecule {
  int h = pbq::km_create_molecule();
  ~Molecule() { pbq::km_free_molecule(h); }
};

pbq::atom_record atom(const char* name, float x, float y, float z, const char* residue, char chain,
                      int resnum, int serial) {
  pbq::atom_record a{};
  pbq::set_atom_name(a, name);
  pbq::set_atom_residue(a, residue);
  a.chain = chain;
  a.x = x;
  a.y = y;
  a.z = z;
  a.residue_number = resnum;
  a.serial = serial;
  return a;
}

// A small peptide-like chain: names blank-padded to 4, residues NUL-padded,
// two chains, serials and residue numbers.
std::vector<pbq::atom_record> chain_of(int n) {
  static const char* names[] = {"N   ", "CA  ", "C   ", "O   ", "CB  ", "HG21"};
  static const char* res[] = {"ALA", "GLY", "SER", "K"};
  std::vector<pbq::atom_record> v;
  // Six names make one residue. Index 7 of 150 is CA of GLY 2, chain A, serial 8; with n = 1, n /
  // 2 is 0 and the only atom is in chain B. Numbers start at 1 because zeros count as not given.
  for (int i = 0; i < n; ++i)
    v.push_back(atom(names[i % 6], 1.45f * i, 0.8f * (i % 2), 0.3f * (i % 3), res[i / 6 % 4],
                     i < n / 2 ? 'A' : 'B', 1 + i / 6, i + 1));
  return v;
}

// Compares raw bytes up to the kind field, so coordinates must match bit for bit and text must
// keep its padding. The round-trip test checks kind separately.
bool same_record(const pbq::atom_record& a, const pbq::atom_record& b) {
  return std::memcmp(&a, &b, offsetof(pbq::atom_record, kind)) == 0;
}

TEST(AtomArrays, RecordsThroughAMoleculeComeBackTheSame) {
  for (const int n : {1, 7, 150}) {
    const std::vector<pbq::atom_record> in = chain_of(n);
    Molecule m;
    ASSERT_EQ(pbq::atom_array_to_molecule(m.h, in.data(), n), 1);
    std::vector<pbq::atom_record> out(static_cast<std::size_t>(n));
    // The fill exposes bytes the conversion leaves unwritten; over zeroed memory, missing padding
    // or an unset kind would pass unseen.
    std::memset(out.data(), 0x5a, out.size() * sizeof out[0]);
    ASSERT_EQ(pbq::molecule_to_atom_array(m.h, out.data()), 1);
    for (int i = 0; i < n; ++i) {
      EXPECT_TRUE(same_record(in[static_cast<std::size_t>(i)], out[static_cast<std::size_t>(i)]))
          << "atom " << i << " of " << n;
      EXPECT_EQ(out[static_cast<std::size_t>(i)].kind, 0);
    }
  }
}

TEST(AtomArrays, MoleculeWithoutNamesOrNumbers) {
  Molecule m;
  pbq::km_set_molecule_atom_count(2, m.h);
  const char codes[2] = {'O', 'N'};
  pbq::atom_record out[2];
  ASSERT_EQ(pbq::molecule_to_atom_array(m.h, out), 1);
  EXPECT_STREQ(out[0].name, "C");
  EXPECT_STREQ(out[0].residue, "   ");
  EXPECT_EQ(out[0].chain, ' ');
  EXPECT_EQ(out[1].serial, 0);
  pbq::km_set_molecule_elements(codes, m.h);
  pbq::molecule_to_atom_array(m.h, out);
  EXPECT_STREQ(out[1].name, "N");
  // Zero serials and residue numbers are not stored as numbers at all.
  const pbq::atom_record plain[2] = {atom("C", 0, 0, 0, "A", 'A', 0, 0), atom("C", 1, 0, 0, "A", 'A', 0, 0)};
  pbq::atom_array_to_molecule(m.h, plain, 2);
  EXPECT_EQ(pbq::km_has_molecule_sequence_numbers(m.h), 0);
  EXPECT_EQ(pbq::km_has_molecule_residue_numbers(m.h), 0);
  EXPECT_EQ(pbq::molecule_to_atom_array(-12345, out), -1);
}

TEST(AtomArrays, PointsToAtoms) {
  Molecule owner;
  const float p[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  pbq::atom_record* r = nullptr;
  // The array is registered with the owner under p_to_atoms, so the test does not free it. Points
  // are packed x, y, z: the y of point 2 is p[7] = 8.
  pbq::points_to_atoms(owner.h, p, 3, &r);
  ASSERT_NE(r, nullptr);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r[i].serial, i + 1);
    EXPECT_STREQ(r[i].name, "O   ");
    EXPECT_STREQ(r[i].residue, "VAT");
    EXPECT_EQ(r[i].chain, 'A');
    EXPECT_EQ(r[i].residue_number, 1);
    EXPECT_EQ(r[i].kind, pbq::atom_kind_hetatm);
    EXPECT_EQ(r[i].y, p[3 * i + 1]);
  }
  EXPECT_EQ(pbq::find_pointer_by_name("p_to_atoms", owner.h), r);
}

float distance(const pbq::atom_record& a, const pbq::atom_record& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Two equal copies are turned by separate calls. The first is tested for a rigid motion about the
// centroid, the second only shows that the turns differ.
TEST(RandomRotation, KeepsDistancesAndCentroid) {
  const std::vector<pbq::atom_record> in = chain_of(40);
  std::vector<pbq::atom_record> a = in, b = in;
  pbq::random_rotate_atoms(a.data(), 40);
  pbq::random_rotate_atoms(b.data(), 40);
  double c0[3] = {}, c1[3] = {};
  for (int i = 0; i < 40; ++i) {
    c0[0] += in[i].x, c0[1] += in[i].y, c0[2] += in[i].z;
    c1[0] += a[i].x, c1[1] += a[i].y, c1[2] += a[i].z;
    for (int j = 0; j < i; ++j)
      EXPECT_NEAR(distance(a[i], a[j]), distance(in[i], in[j]), 1e-4f * (1 + distance(in[i], in[j])));
  }
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(c1[k] / 40, c0[k] / 40, 1e-4);
  bool differ = false;
  for (int i = 0; i < 40; ++i) differ |= std::fabs(a[i].x - b[i].x) > 1e-3f;
  EXPECT_TRUE(differ);
}

TEST(RandomRotation, DirectionsCoverTheSphereEvenly) {
  // The image of a fixed direction under many rotations: mean near 0 and
  // each of the eight octants near an eighth of the draws.
  constexpr int draws = 16000;
  int octant[8] = {};
  double mean[3] = {};
  for (int k = 0; k < draws; ++k) {
    // The atoms lie opposite each other about the origin, so the centroid is the origin and the
    // second atom's position is the rotated unit direction itself.
    pbq::atom_record pair[2] = {atom("C", -1, 0, 0, "A", 'A', 0, 0), atom("C", 1, 0, 0, "A", 'A', 0, 0)};
    pbq::random_rotate_atoms(pair, 2);
    const float v[3] = {pair[1].x, pair[1].y, pair[1].z};
    ASSERT_TRUE(std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]));
    // One bit per axis, x lowest: a direction (+, -, +) gives 1 | 0 | 4 = octant 5. The shifts
    // bind tighter than the or.
    octant[(v[0] > 0) | (v[1] > 0) << 1 | (v[2] > 0) << 2]++;
    for (int c = 0; c < 3; ++c) mean[c] += v[c] / draws;
  }
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(mean[c], 0.0, 0.03);
  // The margin is 250 around 2000. The random spread of such a count is about 42, so an even
  // generator stays within it by near six standard deviations.
  for (int o = 0; o < 8; ++o) EXPECT_NEAR(octant[o], draws / 8, draws / 8 / 8) << "octant " << o;
}

// A scripted generator for the quaternion draw.
const int* g_script = nullptr;
// Returns the next script value and moves the global pointer on, which lets the test count the
// draws. g_script must point at a long enough script first.
int scripted() { return *g_script++; }

TEST(RandomRotation, CentreOfTheSecondDiskIsDrawnAgain) {
  // First point: (0.9998, 0.9998) lies outside the disk, then (0.2, 0).
  // Second point: the centre (0, 0), then (0, 0.6).
  const int script[] = {9999, 9999, 6000, 5000, 5000, 5000, 15000, 8000, -1};
  // A draw v maps to (v mod 10000) / 5000 - 1: 6000 gives 0.2, and 15000 gives 0 just as 5000
  // does.
  g_script = script;
  float q[4];
  pbq::random_unit_quaternion(scripted, q);
  // Two points with one rejection each take four pairs, so eight values are used and the closing
  // -1 stays unread.
  EXPECT_EQ(g_script, script + 8);
  EXPECT_NEAR(q[0], 0.2f, 1e-6f);
  EXPECT_EQ(q[1], 0.0f);
  EXPECT_EQ(q[2], 0.0f);
  // The second point is stretched to complete the unit length: the squared lengths are 0.04 and
  // 0.36, so the factor is sqrt(0.96 / 0.36) = 1.633 and q[3] is about 0.98. At the centre that
  // divisor would be zero, hence the new draw.
  EXPECT_NEAR(q[3], 0.6f * std::sqrt(0.96f / 0.36f), 1e-5f);
  EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0f, 1e-6f);
}

TEST(RandomRotation, QuaternionRotationMatchesHandResult) {
  // (cos 45, 0, 0, sin 45) turns by 90 degrees about z; with the matrix rows
  // as the toolkit builds them, x goes to -y.
  pbq::atom_record r[2] = {atom("C", -1, 0, 5, "A", 'A', 0, 0), atom("C", 1, 0, 5, "A", 'A', 0, 0)};
  const float h = std::sqrt(0.5f);
  pbq::rotate_atoms_about_centroid(r, 2, h, 0, 0, h);
  EXPECT_NEAR(r[1].x, 0.0f, 1e-6f);
  EXPECT_NEAR(r[1].y, -1.0f, 1e-6f);
  EXPECT_NEAR(r[1].z, 5.0f, 1e-6f);
}

TEST(Elements, AssignedFromMoleculeNames) {
  Molecule m;
  pbq::km_set_molecule_atom_count(9, m.h);
  EXPECT_EQ(pbq::assign_elements_by_name(m.h), 0);  // no names
  EXPECT_EQ(pbq::assign_radii_by_element(m.h), 0);  // neither names nor codes
  // Names are packed, each closed by a NUL. 1HB is written with the full three-digit escape \000,
  // because an octal escape takes up to three digits and a shorter one would swallow the 1.
  const char names[] = "CL1\0CU\0FE\0fe\0SE\0001HB\0XX\0ZN\0C";
  ASSERT_EQ(pbq::km_set_molecule_atom_names(names, sizeof names, m.h), 1);
  ASSERT_EQ(pbq::assign_elements(m.h), 1);
  char codes[9];
  ASSERT_EQ(pbq::km_get_molecule_elements(codes, m.h), 1);
  // FE and fe give the same code, and the digit in 1HB is passed over. XX becomes U, and SE comes
  // out as N with radius 1.65. ZN has its own code but radius 0.
  EXPECT_EQ(std::string(codes, 9), "LuEENHUZC");
  ASSERT_EQ(pbq::assign_radii_by_element(m.h), 1);
  float r[9];
  ASSERT_EQ(pbq::km_get_molecule_radii(r, m.h), 1);
  const float want[9] = {1.9f, 1.9f, 1.9f, 1.9f, 1.65f, 1.0f, 1.9f, 0.0f, 1.7f};
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(r[i], want[i]) << i;

  Molecule z;
  pbq::km_set_molecule_atom_count(0, z.h);
  EXPECT_EQ(pbq::assign_radii_by_element(z.h), 0);
}

TEST(Bonds, UniqueBondsFromPairs) {
  Molecule m;
  pbq::km_set_molecule_atom_count(3, m.h);
  // Pairs number atoms from 1, bonds from 0. The pair 1-2 is listed twice in each direction and
  // gives order 2, the larger count and not the sum; 3-3 joins an atom to itself and is dropped.
  const int pairs[] = {1, 2, 2, 1, 1, 2, 2, 1, 3, 3};
  ASSERT_EQ(pbq::set_unique_bonds(pairs, 5, m.h), 1);
  int nb = 0;
  ASSERT_EQ(pbq::km_get_molecule_bond_count(&nb, m.h), 1);
  ASSERT_EQ(nb, 1);
  int b[3];
  ASSERT_EQ(pbq::km_get_molecule_bonds(b, m.h), 1);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[1], 1);
  EXPECT_EQ(b[2], 2);
  EXPECT_EQ(pbq::find_pointer_by_name("mbonds", m.h), nullptr);
}

// Expects the same triples in the same order as a plain double loop. That loop has no limit of six
// bonds per atom, so the input must stay sparse: in this chain the next neighbour but one is at
// least 2.9 away.
TEST(Bonds, ByDistanceMatchesABruteForceListAboveAndBelowTheTreeThreshold) {
  for (const int n : {60, 150}) {
    std::vector<pbq::atom_record> recs = chain_of(n);
    Molecule m;
    pbq::atom_array_to_molecule(m.h, recs.data(), n);
    pbq::assign_bonds_by_distance(m.h);  // radii from the element codes
    std::vector<float> r(static_cast<std::size_t>(n));
    ASSERT_EQ(pbq::km_get_molecule_radii(r.data(), m.h), 1);
    std::vector<int> want;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        if (i == j) continue;
        // Two radii of 1.7 give a cut of 1.8. The comparison below is strict, and the full loop
        // lists a bond from both ends.
        const float cut = (r[i] + r[j] + 0.2f) * 0.5f;
        const float dx = recs[i].x - recs[j].x, dy = recs[i].y - recs[j].y, dz = recs[i].z - recs[j].z;
        if (dx * dx + dy * dy + dz * dz < cut * cut) want.insert(want.end(), {i, j, 1});
      }
    int nb = 0;
    ASSERT_EQ(pbq::km_get_molecule_bond_count(&nb, m.h), 1);
    std::vector<int> got(3 * static_cast<std::size_t>(nb));
    if (nb > 0) pbq::km_get_molecule_bonds(got.data(), m.h);
    EXPECT_EQ(got, want) << n << " atoms";
    EXPECT_GT(nb, 0);
    EXPECT_EQ(pbq::find_pointer_by_name("temp_bonds", m.h), nullptr);
    EXPECT_EQ(pbq::find_pointer_by_name("temp_coord", m.h), nullptr);
  }
}

// Supplies one more piece of data before each call, so the codes follow the order of the
// function's needs: atom count, at least one atom, coordinates, radii. Names are enough for the
// last, since radii are derived from them.
TEST(Bonds, RadiiAndCoordinatesFailures) {
  float* r = nullptr;
  float* c = nullptr;
  int n = 0;
  Molecule m;
  EXPECT_EQ(pbq::get_radii_and_coordinates(&r, &c, &n, m.h), -1);
  pbq::km_set_molecule_atom_count(0, m.h);
  EXPECT_EQ(pbq::get_radii_and_coordinates(&r, &c, &n, m.h), -2);
  pbq::km_set_molecule_atom_count(2, m.h);
  EXPECT_EQ(pbq::get_radii_and_coordinates(&r, &c, &n, m.h), -3);
  const float xyz[6] = {0, 0, 0, 1, 0, 0};
  pbq::km_set_molecule_coordinates(xyz, m.h);
  EXPECT_EQ(pbq::get_radii_and_coordinates(&r, &c, &n, m.h), -4);
  const std::vector<std::string> w = pbq::queue_messages(pbq::warning_queue());
  // Counts from the end of the queue, because earlier calls may have left messages; the four
  // failures account for the last four.
  ASSERT_GE(w.size(), 4u);
  EXPECT_EQ(w[w.size() - 4], "failed to get number of atoms for this handle\n");
  EXPECT_EQ(w.back(), "could not assign radii by element\n");
  pbq::km_set_molecule_atom_names("C\0O", 4, m.h);
  ASSERT_EQ(pbq::get_radii_and_coordinates(&r, &c, &n, m.h), 1);
  EXPECT_EQ(n, 2);
  EXPECT_FLOAT_EQ(r[1], 1.6f);
  EXPECT_EQ(c[3], 1.0f);
}

TEST(Extent, WithAndWithoutRadii) {
  Molecule m;
  float lo[3], hi[3];
  pbq::km_set_molecule_atom_count(2, m.h);
  EXPECT_EQ(pbq::molecule_extent(m.h, lo, hi, 1), 0);
  const float xyz[6] = {0, 1, 2, 3, -1, 5}, r[2] = {1.0f, 2.0f};
  pbq::km_set_molecule_coordinates(xyz, m.h);
  ASSERT_EQ(pbq::molecule_bounding_box(m.h, lo, hi), 1);
  EXPECT_EQ(lo[1], -1);
  EXPECT_EQ(hi[2], 5);
  ASSERT_EQ(pbq::molecule_extent(m.h, lo, hi, 1), 1);  // no radii yet: points only
  EXPECT_EQ(lo[0], 0);
  pbq::km_set_molecule_radii(r, m.h);
  // Atoms now count as spheres: lower x is 0 - 1 = -1, lower y is -1 - 2 = -3, upper x is 3 + 2 =
  // 5.
  ASSERT_EQ(pbq::molecule_extent(m.h, lo, hi, 1), 1);
  EXPECT_EQ(lo[0], -1);
  EXPECT_EQ(lo[1], -3);
  EXPECT_EQ(hi[0], 5);
  EXPECT_EQ(hi[2], 7);
}

TEST(Lists, NamesRadiiChargesAndRecordsOfAllMolecules) {
  Molecule a, b;
  const int other = pbq::list_create();
  const int list = pbq::list_create();
  pbq::list_add(a.h, list);
  pbq::list_add(other, list);  // not a molecule: skipped
  pbq::list_add(b.h, list);
  pbq::km_set_molecule_file_name("a.pdb", a.h);
  pbq::km_set_molecule_file_name("bb.pdb", b.h);
  const std::vector<pbq::atom_record> ra = chain_of(3), rb = chain_of(4);
  pbq::atom_array_to_molecule(a.h, ra.data(), 3);
  pbq::atom_array_to_molecule(b.h, rb.data(), 4);

  Molecule owner;
  pbq::file_list fl{};
  ASSERT_EQ(pbq::list_file_names(&fl, list, owner.h), 1);
  ASSERT_EQ(fl.count, 2);
  // Offsets include the closing NUL: a.pdb takes 6 bytes and bb.pdb 7. One extra offset, 13, marks
  // the end of the last name.
  EXPECT_EQ(fl.offsets[0], 0);
  EXPECT_EQ(fl.offsets[1], 6);
  EXPECT_EQ(fl.offsets[2], 13);
  EXPECT_STREQ(fl.names, "a.pdb");
  EXPECT_STREQ(fl.names + 6, "bb.pdb");

  float* radii = nullptr;
  float* charges = nullptr;
  EXPECT_EQ(pbq::list_radii_and_charges(&radii, &charges, list, owner.h), 0);
  const float r3[3] = {1, 2, 3}, r4[4] = {4, 5, 6, 7}, q3[3] = {-1, 0, 1}, q4[4] = {2, 2, 2, 2};
  pbq::km_set_molecule_radii(r3, a.h);
  pbq::km_set_molecule_radii(r4, b.h);
  pbq::km_set_molecule_charges(q3, a.h);
  EXPECT_EQ(pbq::list_radii_and_charges(&radii, &charges, list, owner.h), 0);
  pbq::km_set_molecule_charges(q4, b.h);
  ASSERT_EQ(pbq::list_radii_and_charges(&radii, &charges, list, owner.h), 1);
  EXPECT_EQ(radii[3], 4);
  EXPECT_EQ(charges[6], 2);
  EXPECT_EQ(charges[0], -1);

  pbq::alist_entry* al = nullptr;
  pbq::atom_record* recs = nullptr;
  ASSERT_EQ(pbq::list_to_atom_array(&al, &recs, list, owner.h), 1);
  // Entries are running totals, 3 and 3 + 4 = 7, so each is the index just past its molecule's
  // records.
  EXPECT_EQ(al[0], 3);
  EXPECT_EQ(al[1], 7);
  EXPECT_TRUE(same_record(recs[2], ra[2]));
  EXPECT_TRUE(same_record(recs[3], rb[0]));

  const int empty = pbq::list_create();
  // fl still holds two names from above, so the count of 0 shows that the call resets it.
  EXPECT_EQ(pbq::list_file_names(&fl, empty, owner.h), 0);
  EXPECT_EQ(fl.count, 0);
  EXPECT_EQ(pbq::list_to_atom_array(&al, &recs, empty, owner.h), 0);
  pbq::delete_object(empty);
  pbq::delete_object(list);
  pbq::delete_object(other);
}

}  // namespace

namespace {

class AtomLog : public ToolkitTest {};

TEST_F(AtomLog, CoulombWarningsFollowTheLastObjectLogged) {
  const pbq::atom_record a[] = {atom("H1", 0, 0, 0, "A", 'A', 0, 0)};
  const pbq::atom_record b[] = {atom("O", 0, 0, 0, "A", 'A', 0, 0), atom("O", 0.5f, 0, 0, "A", 'A', 0, 0)};
  const float q[] = {1.0f, 1.0f};
  // Handle-0 messages print only after a message of a "standard" object.
  pbq::coulomb_energy(a, q, 1, b, q, 2, 1.0f);
  EXPECT_EQ(take_output(), "");
  Molecule m;
  pbq::set_object_verbosity("standard", m.h);
  pbq::object_log(m.h, "start\n");
  take_output();
  // The pair at distance 0 is left out; the other contributes 1 * 1 / 0.5.
  EXPECT_FLOAT_EQ(pbq::coulomb_energy(a, q, 1, b, q, 2, 1.0f), 560.73706f / 0.5f);
  EXPECT_EQ(take_output(), "WARNING: 1 charges were coincident. these interactions were ignored\n");
  // Distances 0 and 0.5 are both raised to 1.0, so the coincident pair now counts as capped and
  // adds a full term.
  EXPECT_FLOAT_EQ(pbq::coulomb_energy_h_capped(a, q, 1, b, q, 2, 1.0f, 1.0f), 2 * 560.73706f);
  EXPECT_EQ(take_output(),
            "WARNING: 2 H-interactions where less than 1.000000.  These distances were capped \n");
}

TEST_F(AtomLog, CrowdedAtomsAndMissingData) {
  // Eight atoms within bond reach of each other: each reaches six bonds.
  Molecule m;
  pbq::km_set_molecule_atom_count(8, m.h);
  float xyz[24], r[8];
  // The low three bits of i choose a corner of a cube of side 0.3; i = 5 gives (0.3, 0, 0.3). The
  // longest diagonal, about 0.52, is well inside the cut of 1.8.
  for (int i = 0; i < 8; ++i) {
    xyz[3 * i] = 0.3f * (i & 1);
    xyz[3 * i + 1] = 0.3f * (i >> 1 & 1);
    xyz[3 * i + 2] = 0.3f * (i >> 2 & 1);
    r[i] = 1.7f;
  }
  pbq::km_set_molecule_coordinates(xyz, m.h);
  pbq::km_set_molecule_radii(r, m.h);
  pbq::assign_bonds_by_distance(m.h);
  EXPECT_EQ(take_output(), "8 atoms had too many bonds!\n");
  int nb = 0;
  pbq::km_get_molecule_bond_count(&nb, m.h);
  // Each atom has seven others in reach but keeps six: 8 * 6 = 48.
  EXPECT_EQ(nb, 48);

  Molecule empty;
  pbq::assign_bonds_by_distance(empty.h);
  EXPECT_EQ(take_output(), "failed to get radii and coordinates!!\n");
  EXPECT_EQ(pbq::km_has_molecule_bond_count(empty.h), 0);
}

}  // namespace
