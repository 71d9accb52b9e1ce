// The buffered pair list of cut-off sites shared by the pair kernels.
//
// For sites numbered 0..n-1 it holds, per site s, the sites t > s whose
// imaged separation was within off + buffer when the list was built, in
// ascending order. It is rebuilt whenever the sites, the box shape or
// angles, the cut-off or the way of imaging change, or any site has moved
// more than half the buffer since the build (measured as the imaged
// displacement, so molecules put back into the box by whole periods do not
// count). A pair within the cut-off now is therefore always listed: its
// separation at the build was at most off + two half buffers. A box that only
// changed its lengths (a barostat scaling it) keeps the list: the build
// positions are carried along with the lattice, and each site may move from
// its carried position by half of what the scaling leaves of the buffer
// (sigma (off + buffer) - off, sigma the least factor by which the scaling
// shortens a vector), so a growing box lasts longer and a shrinking one
// rebuilds once the buffer is spent. The kernels test every listed pair against the
// cut-off at every call, so the pair set is exact, and because the list is
// ordered by site number the pairs they keep come in the same order whatever
// the list's history: results never depend on when it was built.
//
// The list is found through a cell grid in box axes when every axis holds at
// least three cells as wide as off + buffer (orthogonal, monoclinic and
// triclinic boxes), through a grid over the sites' bounding box without a
// box, and otherwise (truncated octahedron, small boxes, copies of the box)
// by screening every site pair.
#pragma once

#include <cstdint>
#include <vector>

namespace mdveltor {

struct SiteList {
  // The list: partners of site s are partner[start[s] .. start[s + 1]).
  std::vector<int> start;
  std::vector<int> partner;

  // State of the last build.
  std::vector<int> key;            // the atom of each site
  std::vector<double> rx, ry, rz;  // site positions
  double off = -1, buffer = 0;
  double box[9] = {};       // box lengths, angles and shape switches
  std::int64_t builds = 0;  // number of builds so far
  bool grid = false;        // the last build used a cell grid
};

// The list buffer in angstrom.
inline constexpr double kSiteListBuffer = 1.0;

// Brings the list up to date for sites at (x, y, z) whose atoms are key[]
// (n sites), cut-off off, with the periodic box of pbcbox when use_image is
// on. The imaging is boxImage() of pairutil.h.
void refreshSiteList(SiteList& list, int n, const int* key, const double* x, const double* y, const double* z,
                     double off);

// Builds the list now, whatever the state (the neighbour-search benchmark).
void buildSiteList(SiteList& list, int n, const int* key, const double* x, const double* y, const double* z,
                   double off);

}  // namespace mdveltor
