// The toolkit's structure files: PDB (plain, delphi_pdb, the appending and
// the full reader with TER records and CONECT bonds), mol2, list files that
// name other structure files, binary atom lists, radius and charge tables,
// and the docking radii file "pbq_docking_radii".
#include <cstdio>
#include <string>

#include "fuzz/support.h"
#include "fuzz/targets.h"
#include "pbq/foundation/atom_record.h"
#include "pbq/foundation/errors.h"
#include "pbq/foundation/list.h"
#include "pbq/molecule/docking.h"
#include "pbq/molecule/molecule.h"
#include "pbq/molecule/structure_read.h"

namespace qrvfuzz {

namespace {

// The toolkit ends a few hopeless cases by throwing ToolkitExit; that is its
// refusal, not a fault.
template <class F>
void refusable(F&& f) {
  try {
    f();
  } catch (const pbq::ToolkitExit&) {
  }
}

}  // namespace

int pdb(const std::uint8_t* data, std::size_t size) {
  freshToolkit();
  putFile("fz.pdb", data, size);
  refusable([] {
    for (const char* type : {"pdb", "delphi_pdb"}) {
      int molecule = 0;
      note(type, pbq::read_molecule_file("fz.pdb", type, &molecule) == 1);
    }
    const int owner = pbq::km_create_molecule();
    pbq::atom_record* atoms = nullptr;
    float* radii = nullptr;
    float* charges = nullptr;
    int* bonds = nullptr;
    int count = 0, pairs = 0;
    pbq::read_pdb_full(owner, "fz.pdb", ~1, &atoms, &count, &radii, &charges, 1, &bonds, &pairs);
    char* names = nullptr;
    int total = 0, nameCount = 0, namesLength = 0;
    atoms = nullptr;
    radii = charges = nullptr;
    pbq::read_pdb_atoms(owner, "fz.pdb", 1, &atoms, &total, 0, &names, &nameCount, &namesLength, &radii,
                        &charges);
  });
  freshToolkit();
  return 0;
}

int mol2(const std::uint8_t* data, std::size_t size) {
  freshToolkit();
  putFile("fz.mol2", data, size);
  refusable([] {
    for (const char* type : {"mol2", "mol2_charged"}) {
      int molecule = 0;
      note(type, pbq::read_molecule_file("fz.mol2", type, &molecule) == 1);
    }
    const int owner = pbq::km_create_molecule();
    pbq::atom_record* atoms = nullptr;
    float* radii = nullptr;
    float* charges = nullptr;
    int count = 0;
    pbq::read_mol2_file(owner, "fz.mol2", ~1, &atoms, &count, &charges, &radii);
  });
  freshToolkit();
  return 0;
}

// The list names files of the scratch directory only: a name with a "/"
// could reach a device that never ends, which is the user's own choice and
// not a fault of the reader.
int listfile(const std::uint8_t* data, std::size_t size) {
  if (holds(data, size, "/")) return 0;
  static const bool companions = [] {
    return putFile("two_chains.pdb", fixture("pbq/two_chains.pdb")) &&
           putFile("three_parts.pdb", fixture("pbq/three_parts.pdb")) &&
           putFile("two_molecules.mol2", fixture("pbq/two_molecules.mol2"));
  }();
  (void)companions;
  freshToolkit();
  putFile("fz.list", data, size);
  refusable([] {
    for (const char* type : {"pdb", "delphi_pdb", "mol2", "mol2_charged"}) {
      int list = 0;
      note(type, pbq::read_list_by_type("fz.list", type, &list) == 1);
    }
    const int owner = pbq::km_create_molecule();
    pbq::file_list files{};
    pbq::read_file_list(owner, "fz.list", &files);
  });
  freshToolkit();
  return 0;
}

int atomlist(const std::uint8_t* data, std::size_t size) {
  freshToolkit();
  putFile("fz.bin", data, size);
  refusable([] {
    const int owner = pbq::km_create_molecule();
    pbq::file_list files{};
    pbq::atom_record* atoms = nullptr;
    pbq::alist_entry* alist = nullptr;
    pbq::read_atom_list_file(owner, "fz.bin", &files, &atoms, &alist);
    float* radii = nullptr;
    float* charges = nullptr;
    pbq::file_list files2{};
    atoms = nullptr;
    alist = nullptr;
    note("charged atom list",
         pbq::read_atom_list_file_charged(owner, "fz.bin", &files2, &atoms, &alist, &radii, &charges) == 1);
  });
  freshToolkit();
  return 0;
}

int tables(const std::uint8_t* data, std::size_t size) {
  freshToolkit();
  putFile("fz.tab", data, size);
  refusable([] {
    const int owner = pbq::km_create_molecule();
    for (int kind : {pbq::assignment_table_charge, pbq::assignment_table_radius}) {
      pbq::assignment_entry* entries = nullptr;
      int count = 0;
      note("table", pbq::read_assignment_table(owner, "fz.tab", &entries, &count, kind) == 1 && count > 0);
    }
  });
  freshToolkit();
  return 0;
}

// The file replaces the built-in table of the docking score; the score of
// two small molecules looks every atom name up in it.
int dockradii(const std::uint8_t* data, std::size_t size) {
  freshToolkit();
  putFile(pbq::docking_radii_file, data, size);
  refusable([] {
    const int owner = pbq::km_create_molecule();
    pbq::atom_record target[3]{}, ligand[2]{};
    const char* names[] = {"CA", "N", "HG21"};
    for (int i = 0; i < 3; ++i) {
      pbq::set_atom_name(target[i], names[i]);
      target[i].x = static_cast<float>(i) * 1.5f;
    }
    for (int i = 0; i < 2; ++i) {
      pbq::set_atom_name(ligand[i], names[2 - i]);
      ligand[i].y = 3.0f + static_cast<float>(i);
    }
    float score = 0;
    note("docking score", pbq::ki_c_dock(owner, 1, 1, target, nullptr, 3, ligand, nullptr, 2, &score) == 1);
  });
  std::remove(pbq::docking_radii_file);
  freshToolkit();
  return 0;
}

}  // namespace qrvfuzz
