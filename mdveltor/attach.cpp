// 1-3 and 1-4 partner lists.
#include <algorithm>

#include "mdveltor/blocks/atoms.h"
#include "mdveltor/topology.h"

namespace mdveltor {

// Every atom gets its lists: the pair kernels take their exclusions from
// them. With at most five attached atoms an atom has at most 20 atoms two
// bonds away and 80 three bonds away, so the lists cannot overflow.
void attach() {
  const int n = atomxyz.n;
  for (int i = 1; i <= n; ++i) {
    int* l13 = links.list13.col(i);
    int n13 = 0;
    for (int jj = 1; jj <= links.nattached(i); ++jj) {
      const int j = links.attached(jj, i);
      for (int kk = 1; kk <= links.nattached(j); ++kk) {
        const int k = links.attached(kk, j);
        if (k == i || isAttached(i, k)) continue;
        l13[n13++] = k;
      }
    }
    std::sort(l13, l13 + n13);
    links.count13(i) = n13;

    int* l14 = links.list14.col(i);
    int n14 = 0;
    for (int jj = 1; jj <= links.nattached(i); ++jj) {
      const int j = links.attached(jj, i);
      for (int kk = 1; kk <= links.nattached(j); ++kk) {
        const int k = links.attached(kk, j);
        for (int ll = 1; ll <= links.nattached(k); ++ll) {
          const int l = links.attached(ll, k);
          if (l == i || isAttached(i, l) || std::binary_search(l13, l13 + n13, l)) continue;
          l14[n14++] = l;
        }
      }
    }
    std::sort(l14, l14 + n14);
    links.count14(i) = n14;
  }
}

}  // namespace mdveltor
