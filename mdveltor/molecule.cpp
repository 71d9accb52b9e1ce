// Covalently bonded molecules and their masses.
#include <vector>

#include "mdveltor/blocks/atoms.h"
#include "mdveltor/topology.h"

namespace mdveltor {

// Molecules are the connected pieces of the bond graph, numbered in the
// order of their lowest atom; molatoms lists the atoms molecule by molecule,
// ascending within each.
void molecule() {
  const int n = atomxyz.n;
  static std::vector<int> queue;
  queue.assign(static_cast<std::size_t>(n > 0 ? n : 0), 0);

  for (int i = 1; i <= n; ++i) molinfo.atommol(i) = 0;
  int nmol = 0;
  for (int i = 1; i <= n; ++i) {
    if (molinfo.atommol(i) != 0) continue;
    ++nmol;
    molinfo.atommol(i) = nmol;
    int head = 0, tail = 0;
    queue[tail++] = i;
    while (head < tail) {
      const int j = queue[head++];
      for (int kk = 1; kk <= links.nattached(j); ++kk) {
        const int k = links.attached(kk, j);
        if (molinfo.atommol(k) != 0) continue;
        molinfo.atommol(k) = nmol;
        queue[tail++] = k;
      }
    }
  }
  molinfo.nmolecules = nmol;

  // Counting sort by molecule keeps each molecule's atoms ascending.
  for (int m = 1; m <= nmol; ++m) molinfo.molspan(2, m) = 0;
  for (int i = 1; i <= n; ++i) ++molinfo.molspan(2, molinfo.atommol(i));
  int pos = 0;
  for (int m = 1; m <= nmol; ++m) {
    const int size = molinfo.molspan(2, m);
    molinfo.molspan(1, m) = pos + 1;
    molinfo.molspan(2, m) = pos;  // filled up to the last position below
    pos += size;
  }
  for (int i = 1; i <= n; ++i) {
    const int m = molinfo.atommol(i);
    molinfo.molatoms(++molinfo.molspan(2, m)) = i;
  }

  bool anymass = false;
  for (int i = 1; i <= n; ++i)
    if (atmass.mass(i) != 0.0) anymass = true;
  if (!anymass)
    for (int i = 1; i <= n; ++i) atmass.mass(i) = 1.0;

  molinfo.totalmass = 0.0;
  for (int m = 1; m <= nmol; ++m) {
    double sum = 0.0;
    for (int p = molinfo.molspan(1, m); p <= molinfo.molspan(2, m); ++p)
      sum += atmass.mass(molinfo.molatoms(p));
    molinfo.molmasses(m) = sum;
    molinfo.totalmass += sum;
  }
}

}  // namespace mdveltor
