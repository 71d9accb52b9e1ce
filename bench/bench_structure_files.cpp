// Reading and writing PDB-style files of a protein-sized structure: the
// readers go through the file one character at a time and gather records
// before one final block, the writer builds one fixed-column line per atom.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pbq/foundation/atom_record.h"
#include "pbq/foundation/object.h"
#include "pbq/molecule/molecule.h"
#include "pbq/molecule/structure_read.h"
#include "pbq/molecule/structure_write.h"

namespace {

// Times the PDB writer and reader on made-up atoms, so no structure file is needed. The atoms
// follow from their index alone, which makes every run handle the same text. Both benchmarks take
// a scratch path and remove it at the end; the writer is timed on that path directly, while the
// reader first has the file written once outside its loop. Rates are in atoms per second.
std::vector<pbq::atom_record> protein(int n) {
  static const char* names[] = {"N", "CA", "C", "O", "CB", "HG21"};
  std::vector<pbq::atom_record> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    pbq::atom_record& a = v[static_cast<std::size_t>(i)];
    pbq::set_atom_name(a, names[i % 6]);
    pbq::set_atom_residue(a, "ALA");
    a.chain = 'A';
    a.serial = i + 1;
    // Six names make one residue: index 5 is still in residue 1 and index 6 opens residue 2. At
    // 20,000 atoms the last residue is 3334, within the four columns of a PDB record.
    a.residue_number = 1 + i / 6;
    // The periods 97, 89 and 83 share no factor, so no position repeats within 716,539 atoms.
    a.x = 0.37f * float(i % 97);
    a.y = -0.51f * float(i % 89);
    a.z = 0.23f * float(i % 83);
  }
  return v;
}

std::string scratch_file() {
  // Must be a writable array, since mkstemp puts the chosen name over the X's.
  char tmpl[] = "/tmp/bench-structure-XXXXXX";
  const int fd = mkstemp(tmpl);
  // Only the name is needed, as the writer and reader take a path.
  if (fd >= 0) close(fd);
  return tmpl;
}

void BM_WriteDelphiPdb(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<pbq::atom_record> atoms = protein(n);
  const std::vector<float> radii(static_cast<std::size_t>(n), 1.7f),
      charges(static_cast<std::size_t>(n), -0.25f);
  const std::string path = scratch_file();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        pbq::write_pdb_atoms(path.c_str(), 1, atoms.data(), n, radii.data(), charges.data()));
  state.SetItemsProcessed(state.iterations() * n);
  std::remove(path.c_str());
}
BENCHMARK(BM_WriteDelphiPdb)->Arg(1000)->Arg(20000);

void BM_ReadDelphiPdb(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<pbq::atom_record> atoms = protein(n);
  const std::vector<float> radii(static_cast<std::size_t>(n), 1.7f),
      charges(static_cast<std::size_t>(n), -0.25f);
  const std::string path = scratch_file();
  pbq::write_pdb_atoms(path.c_str(), 1, atoms.data(), n, radii.data(), charges.data());
  for (auto _ : state) {
    // A new molecule for each pass keeps reads from piling up in one; its creation and release are
    // therefore part of the time measured.
    const int m = pbq::km_create_molecule();
    pbq::atom_record* a = nullptr;
    float *r = nullptr, *q = nullptr;
    int count = 0;
    benchmark::DoNotOptimize(pbq::read_pdb(m, path.c_str(), 1, &a, &count, &r, &q));
    pbq::km_free_molecule(m);
  }
  state.SetItemsProcessed(state.iterations() * n);
  std::remove(path.c_str());
}
BENCHMARK(BM_ReadDelphiPdb)->Arg(1000)->Arg(20000);

}  // namespace
