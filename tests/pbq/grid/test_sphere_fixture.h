// A small synthetic molecule shared by the grid set-up, sphere and gaussian
// map tests, and a fresh toolkit per test.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "pbq/foundation/atom_record.h"
#include "pbq/foundation/list.h"
#include "pbq/foundation/object.h"
#include "pbq/foundation/queues.h"
#include "tests/pbq/foundation/toolkit_fixture.h"

namespace gridtest {

struct molecule {
  std::vector<pbq::atom_record> atoms;
  std::vector<float> radii;
};

// n atoms scattered over a box of side `side` around `centre`, radii 1.0 to
// 2.0; the same every run.
inline molecule make_molecule(int n, float side, float cx, float cy, float cz, unsigned seed = 7) {
  std::mt19937 rng(seed);
  auto uniform = [&](float lo, float hi) {
    return lo + (hi - lo) * static_cast<float>(rng() % 1000000u) / 1000000.0f;
  };
  molecule m;
  for (int i = 0; i < n; ++i) {
    pbq::atom_record a{};
    a.x = cx + uniform(-0.5f, 0.5f) * side;
    a.y = cy + uniform(-0.5f, 0.5f) * side;
    a.z = cz + uniform(-0.5f, 0.5f) * side;
    pbq::set_atom_name(a, "C");
    a.serial = i + 1;
    a.kind = pbq::atom_kind_atom;
    m.atoms.push_back(a);
    m.radii.push_back(uniform(1.0f, 2.0f));
  }
  return m;
}

// An object of standard verbosity to own the allocations and the messages;
// it also makes the next handle-0 messages print.
inline pbq::object_handle make_owner() {
  pbq::object_handle h = pbq::list_create();
  pbq::set_object_verbosity("standard", h);
  pbq::object_log(h, "%s", "");
  return h;
}

inline int warning_count() { return pbq::warning_queue().count; }

}  // namespace gridtest
