/*
 * Exercises the molecule store through integer handles: create a molecule, set its atom or bond
 * count, set arrays whose lengths follow from those counts, read them back, free the handle. That
 * order matters, because a setter that finds no count refuses its array. Calls answer 1 for
 * success, 0 for absent or refused data and -1 for a handle that is no molecule, though the name
 * getters also answer 1 when there is no name to give. The last test repeats the cycle and watches
 * the memory totals.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pbq/foundation/list.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/object.h"
#include "pbq/foundation/queues.h"
#include "pbq/foundation/tracked_alloc.h"
#include "pbq/molecule/molecule.h"

namespace {

// Frees its handle on scope exit, so a failed ASSERT, which returns from the test at once, leaves
// no molecule behind.
struct Molecule {
  int h = pbq::km_create_molecule();
  ~Molecule() { pbq::km_free_molecule(h); }
};

TEST(Molecule, NewMoleculeHasNothing) {
  Molecule m;
  // The odd start values show whether a getter with nothing to give leaves its output alone: n
  // must still be -7, and c must keep its x's.
  int n = -7;
  float f[3];
  int i[3];
  char c[8] = "xxxxxxx";
  EXPECT_EQ(pbq::km_has_molecule_atom_count(m.h), 0);
  EXPECT_EQ(pbq::km_get_molecule_atom_count(&n, m.h), 0);
  EXPECT_EQ(n, -7);
  EXPECT_EQ(pbq::km_has_molecule_bond_count(m.h), 0);
  EXPECT_EQ(pbq::km_get_molecule_bond_count(&n, m.h), 0);
  EXPECT_EQ(pbq::km_has_molecule_coordinates(m.h), 0);
  EXPECT_EQ(pbq::km_get_molecule_coordinates(f, m.h), 0);
  EXPECT_EQ(pbq::km_get_molecule_bonds(i, m.h), 0);
  EXPECT_EQ(pbq::km_has_molecule_residue_numbers(m.h), 0);
  EXPECT_EQ(pbq::km_get_molecule_residue_numbers(i, m.h), 0);
  EXPECT_EQ(pbq::km_has_molecule_sequence_numbers(m.h), 0);
  EXPECT_EQ(pbq::km_get_molecule_sequence_numbers(i, m.h), 0);
  EXPECT_EQ(pbq::km_has_molecule_elements(m.h), 0);
  EXPECT_EQ(pbq::km_get_molecule_elements(c, m.h), 0);
  EXPECT_EQ(pbq::km_has_molecule_radii(m.h), 0);
  EXPECT_EQ(pbq::km_get_molecule_radii(f, m.h), 0);
  EXPECT_EQ(pbq::km_has_molecule_charges(m.h), 0);
  EXPECT_EQ(pbq::km_get_molecule_charges(f, m.h), 0);
  EXPECT_EQ(pbq::km_get_molecule_file_name(c, m.h), 0);
  EXPECT_EQ(pbq::km_get_molecule_file_name_length(m.h), 0);
  for (auto has : {pbq::km_has_molecule_atom_names, pbq::km_has_molecule_residue_names,
                   pbq::km_has_molecule_chain_names})
    EXPECT_EQ(has(m.h), 0);
  // These getters differ from the ones above: a missing name block is still a success, and c,
  // already handed to the element and file name getters, keeps its text.
  for (auto get : {pbq::km_get_molecule_atom_names, pbq::km_get_molecule_residue_names,
                   pbq::km_get_molecule_chain_names})
    EXPECT_EQ(get(c, 8, m.h), 1);
  EXPECT_STREQ(c, "xxxxxxx");
  EXPECT_EQ(pbq::km_get_molecule_atom_name_offsets(i, m.h), 0);
}

TEST(Molecule, PerAtomPropertiesRoundTrip) {
  Molecule m;
  const float xyz[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(pbq::km_set_molecule_coordinates(xyz, m.h), 0);  // no atom count yet
  EXPECT_EQ(pbq::km_set_molecule_atom_count(3, m.h), 1);
  EXPECT_EQ(pbq::km_set_molecule_coordinates(nullptr, m.h), 0);
  ASSERT_EQ(pbq::km_set_molecule_coordinates(xyz, m.h), 1);
  void* block = pbq::find_pointer_by_name("coordinates", m.h);
  float back[9] = {};
  ASSERT_EQ(pbq::km_get_molecule_coordinates(back, m.h), 1);
  EXPECT_EQ(std::memcmp(back, xyz, sizeof xyz), 0);
  // Setting again with the same count reuses the block.
  const float moved[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
  ASSERT_EQ(pbq::km_set_molecule_coordinates(moved, m.h), 1);
  EXPECT_EQ(pbq::find_pointer_by_name("coordinates", m.h), block);
  pbq::km_get_molecule_coordinates(back, m.h);
  EXPECT_EQ(std::memcmp(back, moved, sizeof moved), 0);

  const float r[3] = {1.5f, 1.7f, 0.0f}, q[3] = {-0.5f, 0.25f, 1.0f};
  const int res[3] = {7, 7, 8}, seq[3] = {1, 2, 3};
  // The last code is a byte above 127, which has to come back unchanged even where char is signed.
  const char el[3] = {'N', 'C', char(0xC3)};
  EXPECT_EQ(pbq::km_set_molecule_radii(r, m.h), 1);
  EXPECT_EQ(pbq::km_set_molecule_charges(q, m.h), 1);
  EXPECT_EQ(pbq::km_set_molecule_residue_numbers(res, m.h), 1);
  EXPECT_EQ(pbq::km_set_molecule_sequence_numbers(seq, m.h), 1);
  EXPECT_EQ(pbq::km_set_molecule_elements(el, m.h), 1);
  float rb[3], qb[3];
  int resb[3], seqb[3];
  char elb[3];
  EXPECT_EQ(pbq::km_get_molecule_radii(rb, m.h), 1);
  EXPECT_EQ(pbq::km_get_molecule_charges(qb, m.h), 1);
  EXPECT_EQ(pbq::km_get_molecule_residue_numbers(resb, m.h), 1);
  EXPECT_EQ(pbq::km_get_molecule_sequence_numbers(seqb, m.h), 1);
  EXPECT_EQ(pbq::km_get_molecule_elements(elb, m.h), 1);
  EXPECT_EQ(std::memcmp(rb, r, sizeof r), 0);
  EXPECT_EQ(std::memcmp(qb, q, sizeof q), 0);
  EXPECT_EQ(std::memcmp(resb, res, sizeof res), 0);
  EXPECT_EQ(std::memcmp(seqb, seq, sizeof seq), 0);
  EXPECT_EQ(std::memcmp(elb, el, sizeof el), 0);
  EXPECT_EQ(pbq::km_get_molecule_radii(nullptr, m.h), 0);

  // Raising the count afterwards never reads beyond what was stored: the
  // entries the properties do not hold come back as 0.
  EXPECT_EQ(pbq::km_set_molecule_atom_count(5, m.h), 1);
  float big[15];
  // Filled with a non-zero pattern first, so a 0 in the tail proves that the getter wrote it. With
  // the count at 5 it fills 15 floats: 9 from the stored block of three atoms, then 6 zeros.
  std::memset(big, 0x7f, sizeof big);
  ASSERT_EQ(pbq::km_get_molecule_coordinates(big, m.h), 1);
  EXPECT_EQ(std::memcmp(big, moved, sizeof moved), 0);
  for (int k = 9; k < 15; ++k) EXPECT_EQ(big[k], 0.0f);
  float rbig[5];
  ASSERT_EQ(pbq::km_get_molecule_radii(rbig, m.h), 1);
  EXPECT_EQ(rbig[1], 1.7f);
  EXPECT_EQ(rbig[4], 0.0f);

  // A negative count is refused without touching the stored one, so 5 is still read below.
  EXPECT_EQ(pbq::km_set_molecule_atom_count(-1, m.h), 0);
  int n = 0;
  pbq::km_get_molecule_atom_count(&n, m.h);
  EXPECT_EQ(n, 5);
}

TEST(Molecule, BondsAndCounts) {
  Molecule m;
  // Each bond takes three integers, so a count of 2 covers all six.
  const int bonds[6] = {0, 1, 1, 1, 2, 2};
  EXPECT_EQ(pbq::km_set_molecule_bonds(bonds, m.h), 0);  // no bond count yet
  EXPECT_EQ(pbq::km_set_molecule_bond_count(0, m.h), 1);
  // A count of 0 still counts as set, but it leaves no room for bonds, so the next call is
  // refused.
  EXPECT_EQ(pbq::km_has_molecule_bond_count(m.h), 1);
  EXPECT_EQ(pbq::km_set_molecule_bonds(bonds, m.h), 0);  // count 0
  EXPECT_EQ(pbq::km_set_molecule_bond_count(2, m.h), 1);
  ASSERT_EQ(pbq::km_set_molecule_bonds(bonds, m.h), 1);
  int back[6] = {};
  ASSERT_EQ(pbq::km_get_molecule_bonds(back, m.h), 1);
  EXPECT_EQ(std::memcmp(back, bonds, sizeof bonds), 0);
}

TEST(Molecule, PackedNames) {
  Molecule m;
  pbq::km_set_molecule_atom_count(3, m.h);
  // The literal's own closing NUL ends the third name, so the block is 2 + 3 + 2 = 7 bytes and the
  // names start at 0, 2 and 5.
  const char names[] = "N\0CA\0C";
  ASSERT_EQ(pbq::km_set_molecule_atom_names(names, m.h), 1);
  EXPECT_EQ(pbq::km_has_molecule_atom_names(m.h), 1);
  EXPECT_EQ(pbq::km_get_molecule_atom_names_length(m.h), 7);
  int off[3];
  ASSERT_EQ(pbq::km_get_molecule_atom_name_offsets(off, m.h), 1);
  EXPECT_EQ(off[0], 0);
  EXPECT_EQ(off[1], 2);
  EXPECT_EQ(off[2], 5);
  EXPECT_EQ(pbq::km_get_molecule_atom_name_offsets(nullptr, m.h), 0);

  ASSERT_EQ(pbq::km_set_molecule_residue_names("ALA\0ALA\0GLY", m.h), 1);
  // The limit of 4 takes just ALA and its NUL; the fifth character must stay # to show that
  // nothing was written past the limit.
  char four[6] = "#####";
  EXPECT_EQ(pbq::km_get_molecule_residue_names(four, 4, m.h), 1);
  EXPECT_EQ(std::string(four, 5), std::string("ALA\0#", 5));
  EXPECT_EQ(pbq::km_get_molecule_residue_names(nullptr, 4, m.h), 0);

  // The bounded form refuses a block that ends before the third name.
  EXPECT_EQ(pbq::km_set_molecule_chain_names("A\0B", 3, m.h), 0);
  EXPECT_EQ(pbq::km_has_molecule_chain_names(m.h), 0);
  EXPECT_EQ(pbq::km_set_molecule_chain_names("A\0B\0C", 6, m.h), 1);
  EXPECT_EQ(pbq::km_get_molecule_chain_names_length(m.h), 6);

  // With atom count 0 the names block is empty, and the call still succeeds.
  Molecule e;
  pbq::km_set_molecule_atom_count(0, e.h);
  EXPECT_EQ(pbq::km_set_molecule_atom_names("X", e.h), 1);
  EXPECT_EQ(pbq::km_has_molecule_atom_names(e.h), 0);
}

TEST(Molecule, FileName) {
  Molecule m;
  EXPECT_EQ(pbq::km_set_molecule_file_name("protein.pdb", m.h), 1);
  // Empty and null names are refused and must not wipe the name set before, whose 11 characters
  // are counted without the NUL.
  EXPECT_EQ(pbq::km_set_molecule_file_name("", m.h), 0);
  EXPECT_EQ(pbq::km_set_molecule_file_name(nullptr, m.h), 0);
  EXPECT_EQ(pbq::km_get_molecule_file_name_length(m.h), 11);
  char buf[32];
  ASSERT_EQ(pbq::km_get_molecule_file_name(buf, m.h), 1);
  EXPECT_STREQ(buf, "protein.pdb");
  // The form with a size cuts the name to fit: five bytes hold four characters and the NUL.
  char small[5];
  ASSERT_EQ(pbq::km_get_molecule_file_name(small, sizeof small, m.h), 1);
  EXPECT_STREQ(small, "prot");
  EXPECT_EQ(pbq::km_get_molecule_file_name(static_cast<char*>(nullptr), m.h), 0);
}

TEST(Molecule, HandlesThatNameNoMolecule) {
  const int h = pbq::km_create_molecule();
  EXPECT_EQ(pbq::km_free_molecule(h), 1);
  // A freed handle stays dead: freeing it again, or using it for a setter, a has call or a length,
  // gives -1 and not the 0 of a missing property.
  EXPECT_EQ(pbq::km_free_molecule(h), -1);
  EXPECT_EQ(pbq::km_set_molecule_atom_count(3, h), -1);
  EXPECT_EQ(pbq::km_has_molecule_radii(h), -1);
  EXPECT_EQ(pbq::km_get_molecule_atom_names_length(h), -1);
  // A live object of another type is not a molecule.
  const int list = pbq::list_create();
  EXPECT_EQ(pbq::km_set_molecule_atom_count(3, list), -1);
  EXPECT_EQ(pbq::km_free_molecule(list), -1);
  // The refused free must leave the list alive with its own type, so it can still be deleted the
  // ordinary way.
  EXPECT_EQ(pbq::object_type_of_handle(list), 2);
  pbq::delete_object(list);
}

TEST(Molecule, RecordsStayWithTheirHandlesWhenOthersGo) {
  std::vector<int> hs;
  for (int k = 0; k < 150; ++k) {  // past one growth step of the record array
    hs.push_back(pbq::km_create_molecule());
    // The count doubles as a label: handle k must later report k, so a record that moved to
    // another handle would show a wrong number.
    pbq::km_set_molecule_atom_count(k, hs.back());
  }
  for (int k = 0; k < 150; k += 3) pbq::km_free_molecule(hs[static_cast<std::size_t>(k)]);
  for (int k = 0; k < 150; ++k) {
    int n = -1;
    const int r = pbq::km_get_molecule_atom_count(&n, hs[static_cast<std::size_t>(k)]);
    // Handles 0, 3, 6 and so on were freed above; the others must still work and are freed here
    // once checked.
    if (k % 3 == 0) {
      EXPECT_EQ(r, -1);
    } else {
      EXPECT_EQ(r, 1);
      EXPECT_EQ(n, k);
      pbq::km_free_molecule(hs[static_cast<std::size_t>(k)]);
    }
  }
}

// The calls the engine's coupling makes at every energy evaluation, many
// times over, must not grow any table.
TEST(Molecule, CouplingCallsKeepMemoryFlat) {
  constexpr int atoms = 12;
  float xyz[3 * atoms], r[atoms], q[atoms];
  char names[4 * atoms];
  for (int i = 0; i < atoms; ++i) {
    xyz[3 * i] = float(i);
    xyz[3 * i + 1] = xyz[3 * i + 2] = 0.5f * float(i);
    r[i] = 1.5f;
    q[i] = i % 2 ? 0.5f : -0.5f;
    std::memcpy(names + 4 * i, i % 2 ? "CA " : "N  ", 3);  // 3 characters and a NUL each
    names[4 * i + 3] = '\0';
  }
  const auto once = [&] {
    const int h = pbq::km_create_molecule();
    pbq::km_set_molecule_atom_count(atoms, h);
    pbq::km_set_molecule_coordinates(xyz, h);
    pbq::km_set_molecule_atom_names(names, h);
    pbq::km_set_molecule_radii(r, h);
    pbq::km_set_molecule_charges(q, h);
    pbq::km_free_molecule(h);
  };
  // One run before the baseline lets storage that is set up on first use count as normal; only
  // growth after it fails the test.
  once();
  const auto object_bytes = pbq::object_memory_total();
  const auto km_bytes = pbq::km_memory_total();
  const int tables = pbq::memory_table_count(), objects = pbq::object_count();
  for (int k = 0; k < 100000; ++k) once();
  EXPECT_EQ(pbq::object_memory_total(), object_bytes);
  EXPECT_EQ(pbq::km_memory_total(), km_bytes);
  EXPECT_EQ(pbq::memory_table_count(), tables);
  EXPECT_EQ(pbq::object_count(), objects);
}

}  // namespace
