// Proteins of the shared PQR files (charge and radius after the coordinates)
// as atoms, radii and charges, with the centre of the atoms' bounding box.
// The data directory is $QRV_PB_DATA, else ../shared/data/pb or
// ../../shared/data/pb next to the source tree.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pbq/foundation/atom_record.h"
#include "pbq/foundation/memtable.h"
#include "pbq/front/run_state.h"

#ifndef QRV_SOURCE_DIR
#define QRV_SOURCE_DIR "."
#endif

namespace bench_pqr {

struct protein {
  std::vector<pbq::atom_record> atoms;
  std::vector<float> radii, charges;
  float centre[3] = {0, 0, 0};
};

inline std::string data_path(const char* name) {
  std::vector<std::string> dirs;
  if (const char* env = std::getenv("QRV_PB_DATA")) dirs.push_back(env);
  dirs.push_back(std::string(QRV_SOURCE_DIR) + "/../shared/data/pb");
  dirs.push_back(std::string(QRV_SOURCE_DIR) + "/../../shared/data/pb");
  for (const std::string& d : dirs) {
    const std::string p = d + "/" + name;
    if (std::FILE* f = std::fopen(p.c_str(), "r")) {
      std::fclose(f);
      return p;
    }
  }
  return {};
}

// ATOM/HETATM lines: the last five fields are x, y, z, charge, radius.
inline protein load_pqr(const char* name) {
  protein p;
  const std::string path = data_path(name);
  std::FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "r");
  if (!f) return p;
  char line[256];
  float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "ATOM", 4) != 0 && std::strncmp(line, "HETATM", 6) != 0) continue;
    std::vector<std::string> fields;
    for (char* t = std::strtok(line, " \t\r\n"); t; t = std::strtok(nullptr, " \t\r\n"))
      fields.emplace_back(t);
    if (fields.size() < 8) continue;
    const std::size_t n = fields.size();
    pbq::atom_record a{};
    a.x = std::strtof(fields[n - 5].c_str(), nullptr);
    a.y = std::strtof(fields[n - 4].c_str(), nullptr);
    a.z = std::strtof(fields[n - 3].c_str(), nullptr);
    const float xyz[3] = {a.x, a.y, a.z};
    for (int d = 0; d < 3; ++d) {
      lo[d] = std::min(lo[d], xyz[d]);
      hi[d] = std::max(hi[d], xyz[d]);
    }
    p.atoms.push_back(a);
    p.charges.push_back(std::strtof(fields[n - 2].c_str(), nullptr));
    p.radii.push_back(std::strtof(fields[n - 1].c_str(), nullptr));
  }
  std::fclose(f);
  for (int d = 0; d < 3; ++d) p.centre[d] = 0.5f * (lo[d] + hi[d]);
  return p;
}

// The protein's atoms, radii and charges as the run state's atom list, in
// blocks of the state's calculation object.
inline void put_atoms(pbq::RunState& rs, const protein& p) {
  const pbq::object_handle h = rs.handle;
  const int count = static_cast<int>(p.atoms.size());
  rs.atoms = pbq::malloc_Z_of<pbq::atom_record>(h, pbq::malloc_plain, count, nullptr, "atoms");
  rs.atom_radii = pbq::malloc_Z_of<float>(h, pbq::malloc_plain, count, nullptr, "radii");
  rs.atom_charges = pbq::malloc_Z_of<float>(h, pbq::malloc_plain, count, nullptr, "charge");
  std::memcpy(rs.atoms, p.atoms.data(), sizeof(pbq::atom_record) * count);
  std::memcpy(rs.atom_radii, p.radii.data(), sizeof(float) * count);
  std::memcpy(rs.atom_charges, p.charges.data(), sizeof(float) * count);
  rs.atom_count = count;
}

}  // namespace bench_pqr
