// The atom-array utilities that work on molecule and list objects, and the
// random rotation.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/list.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/object.h"
#include "pbq/foundation/queues.h"
#include "pbq/foundation/tracked_alloc.h"
#include "pbq/foundation/util.h"
#include "pbq/molecule/atom_utils.h"
#include "pbq/molecule/elements.h"
#include "pbq/molecule/molecule.h"
#include "pbq/molecule/scoped_block.h"

namespace pbq {
namespace {

// Lets random_rotate_atoms seed the generator once per process. Seeding on each call would give
// the same rotation to calls made within one second, because the seed is the time in seconds.
bool g_rotation_seeded = false;

// A point in the unit disk and its squared radius s; with `nonzero` the
// centre itself is drawn again.
void draw_in_disk(int (*next)(), float& x, float& y, float& s, bool nonzero) {
  // The grid has 10000 steps: a remainder of 0 gives -1, 5000 gives 0 and 9999 gives about 0.9998,
  // so +1 itself is not reached.
  const auto coordinate = [next] {
    const float u = static_cast<float>(next() % 10000) * 0.0001f;
    return 2.0f * u - 1.0f;
  };
  // Points of the square that fall outside the disk are drawn again: (0.8, 0.8) has s = 1.28 and
  // is rejected. The bound s <= 1 also keeps the square root in random_unit_quaternion real.
  do {
    x = coordinate();
    y = coordinate();
    s = x * x + y * y;
  } while (s > 1.0f || (nonzero && s == 0.0f));
}

int atom_count_of(int molecule) {
  int n = 0;
  // A failed query counts as no atoms, so the totals of the list functions are unchanged by such a
  // molecule.
  return km_get_molecule_atom_count(&n, molecule) == 1 ? n : 0;
}

// The molecule members of a list, in list order.
std::vector<int> molecules_of_list(int list) {
  std::vector<int> out;
  // The walk uses the list's own current position, so a caller that is itself stepping through the
  // same list loses its place. The loop reads before it advances, which keeps the first member.
  if (list_rewind(list) != 1) return out;
  do {
    int h = 0;
    if (list_get_current(&h, list) == 1 && object_type_of_handle(h) == molecule_type_tag) out.push_back(h);
  } while (list_next(list) == 1);
  return out;
}

// Appends `count` texts of at most `width` characters each, NUL-terminated,
// from the fixed fields of the records.
template <class Field>
std::size_t pack_fields(const atom_record* records, int count, char* out, Field field) {
  // The caller provides up to count * (width + 1) bytes. Short texts are packed without gaps: with
  // width 4, "CA" takes 3 bytes and "O   " takes 5. The result is the number of bytes used,
  // terminators included.
  std::size_t at = 0;
  for (int i = 0; i < count; ++i) {
    const auto [text, width] = field(records[i]);
    std::size_t n = 0;
    while (n < width && text[n] != '\0') out[at++] = text[n++];
    out[at++] = '\0';
  }
  return at;
}

}  // namespace

void points_to_atoms(int owner, const float* points, int count, atom_record** records) {
  atom_record* r = malloc_Z_of<atom_record>(owner, malloc_plain, count, *records, "p_to_atoms");
  for (int i = 0; i < count; ++i) {
    atom_record& a = r[i];
    // A reused block may still hold earlier records, so the fields not set below are reset here.
    a = atom_record{};
    a.x = points[3 * i];
    a.y = points[3 * i + 1];
    a.z = points[3 * i + 2];
    a.chain = 'A';
    set_atom_name(a, "O   ");
    set_atom_residue(a, "VAT");
    a.residue_number = 1;
    a.serial = i + 1;
    a.kind = atom_kind_hetatm;
  }
  *records = r;
}

void rotate_atoms_about_centroid(atom_record* records, int count, float q0, float q1, float q2, float q3) {
  if (count <= 0) return;
  float m[3][3];
  // The matrix is filled row by row, and each new coordinate below is the product of one row with
  // the atom's offset from the centroid.
  quaternion_to_matrix(1, q0, q1, q2, q3, m[0], m[1], m[2]);
  // Summed in double so that large arrays do not lose the low digits of the float coordinates.
  double sx = 0, sy = 0, sz = 0;
  for (int i = 0; i < count; ++i) {
    sx += records[i].x;
    sy += records[i].y;
    sz += records[i].z;
  }
  const float c[3] = {static_cast<float>(sx / count), static_cast<float>(sy / count),
                      static_cast<float>(sz / count)};
  for (int i = 0; i < count; ++i) {
    atom_record& a = records[i];
    // The offset is copied before any coordinate is written, since the new y and z still need the
    // old x. Adding c back afterwards keeps the centroid where it was.
    const float d[3] = {a.x - c[0], a.y - c[1], a.z - c[2]};
    a.x = c[0] + (m[0][0] * d[0] + m[0][1] * d[1] + m[0][2] * d[2]);
    a.y = c[1] + (m[1][0] * d[0] + m[1][1] * d[1] + m[1][2] * d[2]);
    a.z = c[2] + (m[2][0] * d[0] + m[2][1] * d[1] + m[2][2] * d[2]);
  }
}

void random_unit_quaternion(int (*next)(), float q[4]) {
  float x1, y1, s1, x2, y2, s2;
  draw_in_disk(next, x1, y1, s1, false);
  draw_in_disk(next, x2, y2, s2, true);
  const float f = std::sqrt((1.0f - s1) / s2);
  q[0] = x1;
  q[1] = y1;
  q[2] = x2 * f;
  q[3] = y2 * f;
}

int random_rotate_atoms(atom_record* records, int count) {
  if (!g_rotation_seeded) {
    // This restarts the process-wide std::rand sequence, so a caller that needs a repeatable
    // rotation should use random_unit_quaternion with its own generator, or
    // rotate_atoms_about_centroid.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    g_rotation_seeded = true;
  }
  float q[4];
  random_unit_quaternion(std::rand, q);
  rotate_atoms_about_centroid(records, count, q[0], q[1], q[2], q[3]);
  return 1;
}

float coulomb_energy(const atom_record* a, const float* qa, int na, const atom_record* b, const float* qb,
                     int nb, float eps) {
  coulomb_pair_counts n;
  // A cap of 0 turns capping off in coulomb_sum, so n.capped stays 0 and needs no message here.
  const float e = coulomb_sum(a, qa, na, b, qb, nb, eps, 0.0f, n);
  if (n.coincident > 0)
    object_log(0, "WARNING: %d charges were coincident. these interactions were ignored\n", n.coincident);
  return e;
}

float coulomb_energy_h_capped(const atom_record* a, const float* qa, int na, const atom_record* b,
                              const float* qb, int nb, float eps, float cap) {
  coulomb_pair_counts n;
  const float e = coulomb_sum(a, qa, na, b, qb, nb, eps, cap, n);
  if (n.coincident > 0)
    object_log(0, "WARNING: %d charges were coincident. these interactions were ignored\n", n.coincident);
  // Capped pairs still contribute to the energy, unlike the coincident ones, so the two counts are
  // logged separately.
  if (n.capped > 0)
    object_log(0, "WARNING: %d H-interactions where less than %f.  These distances were capped \n", n.capped,
               static_cast<double>(cap));
  return e;
}

int molecule_to_atom_array(int molecule, atom_record* records) {
  int n = 0;
  const int got = km_get_molecule_atom_count(&n, molecule);
  if (got < 0) return -1;
  // A known molecule without atoms is a success, and the caller's records are left untouched.
  if (got == 0 || n <= 0) return 1;
  // The name copies below write just the characters present and rely on this clearing for the rest
  // of the field.
  for (int i = 0; i < n; ++i) records[i] = atom_record{};

  // Names of up to four characters; without names the element code; else "C".
  if (km_has_molecule_atom_names(molecule) == 1) {
    const int length = km_get_molecule_atom_names_length(molecule);
    scoped_block<char> names(molecule, length, "names");
    km_get_molecule_atom_names(names.get(), length, molecule);
    int at = 0;
    for (int i = 0; i < n && at < length; ++i) {
      const char* t = names.get() + at;
      // The search stops at the end of the block, so a last name without a terminator is not read
      // past it. A name longer than four characters is cut in the record, but the position moves
      // by its full length: "HG11A" stores "HG11" and advances by 6.
      const int len = static_cast<int>(strnlen(t, static_cast<std::size_t>(length - at)));
      std::memcpy(records[i].name, t, static_cast<std::size_t>(len < 4 ? len : 4));
      at += len + 1;
    }
  } else if (km_has_molecule_elements(molecule) == 1) {
    scoped_block<char> codes(molecule, n, "names");
    km_get_molecule_elements(codes.get(), molecule);
    for (int i = 0; i < n; ++i) records[i].name[0] = codes.get()[i];
  } else {
    for (int i = 0; i < n; ++i) records[i].name[0] = 'C';
  }

  if (km_has_molecule_coordinates(molecule) == 1) {
    scoped_block<float> xyz(molecule, 3 * n, "coordinates");
    km_get_molecule_coordinates(xyz.get(), molecule);
    for (int i = 0; i < n; ++i) {
      records[i].x = xyz.get()[3 * i];
      records[i].y = xyz.get()[3 * i + 1];
      records[i].z = xyz.get()[3 * i + 2];
    }
  }

  for (int i = 0; i < n; ++i) {
    // Blanks are the defaults for molecules without residue or chain names, and for atoms beyond
    // the last name that copy_names finds.
    set_atom_residue(records[i], "   ");
    records[i].chain = ' ';
  }
  // Each name goes into its field, NUL-padded; the field's own terminator
  // byte stays NUL.
  const auto copy_names = [&](int length, int (*get)(char*, int, int),
                              void (*store)(atom_record&, const char*, std::size_t)) {
    // Residue and chain names share one layout, NUL-terminated texts in atom order, so one walk
    // serves both and the store callback decides what fits the record.
    scoped_block<char> names(molecule, length, "names");
    get(names.get(), length, molecule);
    int at = 0;
    for (int i = 0; i < n && at < length; ++i) {
      const char* t = names.get() + at;
      const std::size_t len = strnlen(t, static_cast<std::size_t>(length - at));
      store(records[i], t, len);
      at += static_cast<int>(len) + 1;
    }
  };
  if (km_has_molecule_residue_names(molecule) == 1)
    copy_names(km_get_molecule_residue_names_length(molecule), km_get_molecule_residue_names,
               [](atom_record& a, const char* t, std::size_t len) {
                 // One byte longer than the field and zeroed, so the text handed to
                 // set_atom_residue is terminated even when the name fills the field or is cut to
                 // it.
                 char text[sizeof a.residue + 1] = {};
                 std::memcpy(text, t, len < sizeof a.residue ? len : sizeof a.residue);
                 set_atom_residue(a, text);
               });
  if (km_has_molecule_chain_names(molecule) == 1)
    copy_names(km_get_molecule_chain_names_length(molecule), km_get_molecule_chain_names,
               [](atom_record& a, const char* t, std::size_t len) {
                 // Just the first character is kept: "AB" becomes 'A'. An empty name gives NUL,
                 // not the blank set above.
                 a.chain = len > 0 ? t[0] : '\0';
                 a.chain_end = '\0';
               });

  if (km_has_molecule_sequence_numbers(molecule) == 1 || km_has_molecule_residue_numbers(molecule) == 1) {
    // One buffer serves both number kinds in turn. Each copy depends on its own read succeeding,
    // so a molecule with one kind leaves the other field as cleared, not filled with the wrong
    // numbers.
    scoped_block<int> num(molecule, n, "seqnum");
    if (km_get_molecule_sequence_numbers(num.get(), molecule) == 1)
      for (int i = 0; i < n; ++i) records[i].serial = num.get()[i];
    if (km_get_molecule_residue_numbers(num.get(), molecule) == 1)
      for (int i = 0; i < n; ++i) records[i].residue_number = num.get()[i];
  }
  return 1;
}

int atom_array_to_molecule(int molecule, const atom_record* records, int count) {
  // A negative count is stored as 0, so an empty array sets the molecule's atom count to 0 and
  // returns 1 without touching the other properties.
  const int set = km_set_molecule_atom_count(count < 0 ? 0 : count, molecule);
  if (set < 0) return -1;
  if (count <= 0) return 1;
  {
    scoped_block<float> xyz(molecule, 3 * count, "coords");
    for (int i = 0; i < count; ++i) {
      xyz.get()[3 * i] = records[i].x;
      xyz.get()[3 * i + 1] = records[i].y;
      xyz.get()[3 * i + 2] = records[i].z;
    }
    km_set_molecule_coordinates(xyz.get(), molecule);
  }
  {
    // Five bytes per atom hold the widest case, a four-character name and its terminator. The same
    // block is then refilled with residue names (at most 4 bytes each) and chain names (at most
    // 2).
    scoped_block<char> names(molecule, 5 * count, "atom_names");
    std::size_t bytes = pack_fields(records, count, names.get(), [](const atom_record& a) {
      return std::pair<const char*, std::size_t>{a.name, 4};
    });
    km_set_molecule_atom_names(names.get(), bytes, molecule);
    bytes = pack_fields(records, count, names.get(), [](const atom_record& a) {
      return std::pair<const char*, std::size_t>{a.residue, 3};
    });
    km_set_molecule_residue_names(names.get(), bytes, molecule);
    bytes = pack_fields(records, count, names.get(), [](const atom_record& a) {
      // The chain is a single character, not a string; the width of 1 stops pack_fields from
      // reading beyond it.
      return std::pair<const char*, std::size_t>{&a.chain, 1};
    });
    km_set_molecule_chain_names(names.get(), bytes, molecule);
  }
  {
    scoped_block<int> num(molecule, count, "srnum");
    bool any = false;
    // The assignment inside the test fills the buffer while looking for a nonzero value. The |=
    // does not short-circuit, so the whole buffer is written even after the first hit. Numbers
    // that are all 0 count as absent and are not stored.
    for (int i = 0; i < count; ++i) any |= (num.get()[i] = records[i].serial) != 0;
    if (any) km_set_molecule_sequence_numbers(num.get(), molecule);
    any = false;
    for (int i = 0; i < count; ++i) any |= (num.get()[i] = records[i].residue_number) != 0;
    if (any) km_set_molecule_residue_numbers(num.get(), molecule);
  }
  return 1;
}

int list_file_names(file_list* out, int list, int owner) {
  const std::vector<int> mols = molecules_of_list(list);
  // The count is set before the empty return, but names and offsets are then left as the caller
  // had them.
  out->count = static_cast<std::int32_t>(mols.size());
  if (mols.empty()) return 0;
  const int count = out->count;
  // Offsets have one extra entry, so name i occupies pos[i] up to but not including pos[i + 1],
  // and pos[count] is the size of the text block. Lengths 5 and 0 give offsets 0, 6 and 7.
  std::int32_t* pos = malloc_Z_of<std::int32_t>(owner, malloc_plain, count + 1, nullptr, "file_list.pos");
  pos[0] = 0;
  for (int i = 0; i < count; ++i) {
    const int len = km_get_molecule_file_name_length(mols[static_cast<std::size_t>(i)]);
    pos[i + 1] = pos[i] + (len > 0 ? len : 0) + 1;
  }
  char* names = malloc_Z_of<char>(owner, malloc_plain, pos[count], nullptr, "file_list.file");
  for (int i = 0; i < count; ++i) {
    const std::size_t cap = static_cast<std::size_t>(pos[i + 1] - pos[i]);
    // A name that cannot be read becomes an empty string, so its offset still points at terminated
    // text.
    if (km_get_molecule_file_name(names + pos[i], cap, mols[static_cast<std::size_t>(i)]) != 1)
      names[pos[i]] = '\0';
  }
  out->names = names;
  out->offsets = pos;
  return 1;
}

int list_radii_and_charges(float** radii, float** charges, int list, int owner) {
  const std::vector<int> mols = molecules_of_list(list);
  if (mols.empty()) return 0;
  int total = 0;
  // The whole list is checked before anything is allocated, so a missing property leaves the
  // caller's two pointers unchanged.
  for (const int m : mols) {
    if (km_has_molecule_radii(m) != 1) {
      object_log(owner, "molecule radii not all set!\n");
      return 0;
    }
    if (km_has_molecule_charges(m) != 1) {
      object_log(owner, "molecule charges not all set!\n");
      return 0;
    }
    total += atom_count_of(m);
  }
  float* r = malloc_Z_of<float>(owner, malloc_plain, total, *radii, "radii");
  float* q = malloc_Z_of<float>(owner, malloc_plain, total, *charges, "charge");
  int at = 0;
  // This pass takes the molecules and their counts as the first one did, so the writes stay within
  // total. list_to_atom_array gathers in the same order, so entry k here belongs to record k
  // there.
  for (const int m : mols) {
    km_get_molecule_radii(r + at, m);
    km_get_molecule_charges(q + at, m);
    at += atom_count_of(m);
  }
  *radii = r;
  *charges = q;
  return 1;
}

int list_to_atom_array(alist_entry** alist, atom_record** records, int list, int owner) {
  const std::vector<int> mols = molecules_of_list(list);
  if (mols.empty()) return 0;
  const int nm = static_cast<int>(mols.size());
  alist_entry* a = malloc_Z_of<alist_entry>(owner, malloc_plain, nm, nullptr, "alist");
  int total = 0;
  // Entries are running end positions: counts 3, 0 and 5 give 3, 3 and 8. Molecule k therefore
  // starts at a[k - 1], or at 0 for the first, which is how the records are placed below.
  for (int k = 0; k < nm; ++k) a[k] = total += atom_count_of(mols[static_cast<std::size_t>(k)]);
  atom_record* r = malloc_Z_of<atom_record>(owner, malloc_plain, total, *records, "atoms");
  for (int k = 0; k < nm; ++k)
    molecule_to_atom_array(mols[static_cast<std::size_t>(k)], r + (k ? a[k - 1] : 0));
  *alist = a;
  *records = r;
  return 1;
}

int set_unique_bonds(const int* pairs, int pair_count, int molecule) {
  int atoms = 0;
  // The count is the upper limit for atom positions in merge_bond_pairs. A count of 0 switches
  // that range check off.
  if (km_get_molecule_atom_count(&atoms, molecule) < 0) return -1;
  if (pair_count <= 0) return 1;
  // Merging yields at most one bond per pair, so pair_count slots are enough.
  scoped_block<bond_triple> bonds(molecule, pair_count, "mbonds");
  const int n = merge_bond_pairs(pairs, pair_count, atoms, bonds.get());
  // When every pair is dropped, the bonds already in the molecule are left alone.
  if (n > 0) {
    // The count goes first because the bond setter receives no length of its own. The triples are
    // then passed as consecutive ints: first, second, order.
    km_set_molecule_bond_count(n, molecule);
    km_set_molecule_bonds(&bonds.get()->first, molecule);
  }
  return 1;
}

int molecule_extent(int molecule, float min[3], float max[3], int use_radii) {
  const int has = km_has_molecule_coordinates(molecule);
  if (has != 1) return has;
  const int n = atom_count_of(molecule);
  if (n <= 0) return 0;
  // Scratch of 16 bytes per atom: the 3 n coordinates, then the n radii.
  float* xyz = static_cast<float*>(km_calloc(n, 16));
  float* r = xyz + 3 * static_cast<std::size_t>(n);
  km_get_molecule_coordinates(xyz, molecule);
  // The radii part of the scratch must start as zeros: when radii are not wanted or not set, it
  // stays 0 and the loops below give the box of the atom centres.
  if (use_radii && km_has_molecule_radii(molecule) == 1) km_get_molecule_radii(r, molecule);
  for (int k = 0; k < 3; ++k) {
    // The first atom starts both limits, so no artificial extreme values are needed. With x = 1
    // and radius 1.5 the limits are -0.5 and 2.5.
    min[k] = xyz[k] - r[0];
    max[k] = xyz[k] + r[0];
  }
  for (int i = 1; i < n; ++i)
    for (int k = 0; k < 3; ++k) {
      const float lo = xyz[3 * i + k] - r[i], hi = xyz[3 * i + k] + r[i];
      if (lo < min[k]) min[k] = lo;
      if (hi > max[k]) max[k] = hi;
    }
  km_free(xyz);
  return 1;
}

int molecule_bounding_box(int molecule, float min[3], float max[3]) {
  return molecule_extent(molecule, min, max, 0);
}

}  // namespace pbq

namespace pbq {

int assign_elements_by_name(int molecule) {
  int n = 0;
  const int got = km_get_molecule_atom_count(&n, molecule);
  if (got < 0) return -1;
  // Without names or atoms, the elements already stored stay as they are.
  if (km_has_molecule_atom_names(molecule) != 1 || got == 0 || n <= 0) return 0;
  const int length = km_get_molecule_atom_names_length(molecule);
  scoped_block<char> names(molecule, length, "names");
  scoped_block<int> index(molecule, n, "name_index");
  scoped_block<char> codes(molecule, n, "element");
  km_get_molecule_atom_names(names.get(), length, molecule);
  // Each offset is where that atom's name starts in the packed names, so the names need not be
  // walked in turn.
  km_get_molecule_atom_name_offsets(index.get(), molecule);
  for (int i = 0; i < n; ++i) {
    const int at = index.get()[i];
    const char c = at < length ? names.get()[at] : '\0';
    // The second character is read if there is a first one and the block has room; otherwise NUL
    // tells element_code_of_name that there is none.
    const char d = c != '\0' && at + 1 < length ? names.get()[at + 1] : '\0';
    codes.get()[i] = element_code_of_name(c, d);
  }
  km_set_molecule_elements(codes.get(), molecule);
  return 1;
}

int assign_elements(int molecule) { return assign_elements_by_name(molecule); }

int assign_radii_by_element(int molecule) {
  int n = 0;
  const int got = km_get_molecule_atom_count(&n, molecule);
  if (got < 0) return -1;
  if (got == 0 || n <= 0) return 0;
  // Elements already present are kept; names are consulted when there are none. Failure there
  // returns 0 before any radius is written.
  if (km_has_molecule_elements(molecule) != 1 && assign_elements_by_name(molecule) != 1) return 0;
  // Must come before the element_radius calls, which read the radii it prepares.
  init_element_radii();
  scoped_block<char> codes(molecule, n, "element");
  scoped_block<float> radii(molecule, n, "radii");
  km_get_molecule_elements(codes.get(), molecule);
  for (int i = 0; i < n; ++i) radii.get()[i] = element_radius(codes.get()[i]);
  km_set_molecule_radii(radii.get(), molecule);
  return 1;
}

int get_radii_and_coordinates(float** radii, float** coordinates, int* count, int molecule) {
  int n = 0;
  // The steps run in the order of the error codes. From -3 on, *coordinates already holds a block,
  // and at -5 *radii does too, so the caller must release them after a failure as well. The count
  // is written on success alone.
  if (km_get_molecule_atom_count(&n, molecule) != 1) {
    report_warning("failed to get number of atoms for this handle\n");
    return -1;
  }
  if (n <= 0) {
    report_warning("no atoms!\n");
    return -2;
  }
  *coordinates = malloc_Z_of<float>(molecule, malloc_plain, 3 * n, *coordinates, "temp_coord");
  if (km_get_molecule_coordinates(*coordinates, molecule) != 1) {
    report_warning("failed to get atom coordinates for this handle\n");
    return -3;
  }
  if (km_has_molecule_radii(molecule) != 1 && assign_radii_by_element(molecule) != 1) {
    report_warning("could not assign radii by element\n");
    return -4;
  }
  *radii = malloc_Z_of<float>(molecule, malloc_plain, n, *radii, "temp_radii");
  if (km_get_molecule_radii(*radii, molecule) != 1) {
    report_warning("failed to get radii for this handle\n");
    return -5;
  }
  *count = n;
  return 1;
}

void assign_bonds_by_distance(int molecule) {
  float* radii = nullptr;
  float* xyz = nullptr;
  int n = 0;
  if (get_radii_and_coordinates(&radii, &xyz, &n, molecule) < 0) {
    toolkit_print("failed to get radii and coordinates!!\n");
    // The failure may come after one or both blocks were made, so both pointers are released here
    // too.
    free_Z(molecule, xyz);
    free_Z(molecule, radii);
    return;
  }
  std::vector<bond_triple> found;
  const int too_many = find_bonds_by_distance(xyz, radii, n, bond_tree_threshold, found);
  const int nb = static_cast<int>(found.size());
  // Stored even when it is 0, so a molecule whose atoms are all far apart does not keep an earlier
  // bond count.
  km_set_molecule_bond_count(nb, molecule);
  if (nb > 0) {
    scoped_block<int> bonds(molecule, 3 * nb, "temp_bonds");
    std::memcpy(bonds.get(), found.data(), found.size() * sizeof(bond_triple));
    km_set_molecule_bonds(bonds.get(), molecule);
  }
  // The bonds found for these atoms before the limit was reached have been stored; the message
  // does not undo them.
  if (too_many > 0) toolkit_print("%d atoms had too many bonds!\n", too_many);
  free_Z(molecule, xyz);
  free_Z(molecule, radii);
}

}  // namespace pbq
