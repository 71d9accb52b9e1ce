// Restraints: one of each kind, and the BASIN and WALL settings.
#pragma once

#include "mdveltor/blocks/registry.h"
#include "mdveltor/fixed.h"

namespace mdveltor {

struct Rstlist {
  double basindepth, basinwidth;  // basindepth kept negative
  double wallradius;
  double posx, posy, posz, posradius, posforce;
  double distlow, disthigh, distforce;
  double dihlow, dihhigh, dihforce;
  int nposrest;
  int posatom;
  int ndistrest;
  Arr1<int, 2> distatoms;
  int ndihrest;
  Arr1<int, 4> dihatoms;
  int usebasin, usewall;
};
MDV_BLOCK(Rstlist, rstlist);

}  // namespace mdveltor
