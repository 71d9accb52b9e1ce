// pbq_job: runs one Poisson-Boltzmann job of the toolkit by hand and prints
// what it produced.
//
//   pbq_job [-v] <macro type> <structure file>
//       reads the structure (delphi PDB layout: radius and charge columns
//       after the coordinates) into a molecule, attaches it and runs the
//       macro ("forces", "solvation", ...);
//   pbq_job [-v] <parameter file> [<structure file>]
//       runs the parameter file; with a structure, an input command reading
//       it and a solvation result file are put in front of the file's text.
//
// Prints "result= <0|1>", then "energy <i>= <kT>" for every stored
// solvation energy (and the result file's lines), then "force <atom>= x y z"
// for every stored force (gradients, kT/A). -v shows the toolkit's log.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/object.h"
#include "pbq/front/calc_object.h"
#include "pbq/front/result_list.h"
#include "pbq/front/run.h"
#include "pbq/molecule/molecule.h"
#include "pbq/molecule/structure_read.h"

namespace {

bool readable(const std::string& path) {
  std::ifstream in(path);
  return static_cast<bool>(in);
}

const char kUsage[] =
    "usage: pbq_job [-v] <macro type> <structure file>\n"
    "       pbq_job [-v] <parameter file> [<structure file>]\n"
    "Runs one Poisson-Boltzmann job of the toolkit: a macro (\"forces\",\n"
    "\"solvation\", ...) on a structure in the delphi PDB layout (radius and\n"
    "charge columns after the coordinates), or a parameter file (with a\n"
    "structure, an input command reading it and a solvation result file are\n"
    "put in front of its text). Prints \"result= <0|1>\", the stored solvation\n"
    "energies (kT) and forces (kT/A); -v shows the toolkit's log. Exit code 0\n"
    "when the job succeeds, 1 when it fails, 2 for bad usage or an unreadable\n"
    "structure.\n";

// Help on standard output (exit 0); a usage error on standard error (2).
int usage(bool asked = false) {
  std::fputs(kUsage, asked ? stdout : stderr);
  return asked ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) return usage(true);
  int a = 1;
  bool verbose = false;
  if (a < argc && std::strcmp(argv[a], "-v") == 0) {
    verbose = true;
    ++a;
  }
  if (argc - a < 1 || argc - a > 2) return usage();
  for (int i = a; i < argc; ++i)
    if (argv[i][0] == '-') {
      std::fprintf(stderr, "pbq_job: unknown option %s\n", argv[i]);
      return usage();
    }
  const std::string job = argv[a];
  const std::string structure = argc - a == 2 ? argv[a + 1] : "";
  const pbq::object_handle calc = pbq::pbq_create();
  if (verbose) pbq::set_object_verbosity("standard", calc);
  int result = 0;
  std::string result_file;
  try {
    if (readable(job)) {
      std::ifstream in(job);
      std::stringstream text;
      if (!structure.empty()) {
        result_file = "pbq_job_" + std::to_string(::getpid()) + ".solvation";
        std::remove(result_file.c_str());
        text << "input: atoms, file=" << structure << ", format=delphi\n";
        text << "output: result, type=solvation, file=" << result_file << "\n";
      }
      text << in.rdbuf();
      std::string t = text.str();
      if (t.find('\n') == std::string::npos) t += "\n";
      result = pbq::pbq_run(t.c_str(), calc);
    } else {
      if (structure.empty()) {
        // Either a parameter file that cannot be read or a macro type alone.
        std::fprintf(stderr,
                     "pbq_job: cannot read the parameter file %s (%s), and as a macro type it needs a "
                     "structure file\n",
                     job.c_str(), std::strerror(errno));
        pbq::pbq_free(calc);
        return 2;
      }
      if (!readable(structure)) {
        std::fprintf(stderr, "pbq_job: cannot open the structure file %s: %s\n", structure.c_str(),
                     std::strerror(errno));
        pbq::pbq_free(calc);
        return 2;
      }
      int molecule = 0;
      if (pbq::read_molecule_file(structure.c_str(), "delphi_pdb", &molecule) != 1 || molecule == 0) {
        std::fprintf(stderr, "pbq_job: %s is not a structure in the delphi PDB layout\n", structure.c_str());
        pbq::pbq_free(calc);
        return 2;
      }
      pbq::pbq_set_molecule(molecule, calc);
      result = pbq::pbq_run(job.c_str(), calc);
    }
  } catch (const pbq::ToolkitExit& e) {
    std::printf("error %d: %s\n", e.code(), e.what());
  }
  std::printf("result= %d\n", result);
  const int n = pbq::pbq_get_solvation_energy_count(calc);
  if (n > 0) {
    std::string values(sizeof(float) * static_cast<std::size_t>(n), '\0');
    float* e = reinterpret_cast<float*>(values.data());
    pbq::pbq_get_solvation_energies(e, n, calc);
    for (int i = 0; i < n; ++i) std::printf("energy %d= %.9g\n", i, e[i]);
  }
  if (!result_file.empty()) {
    std::ifstream in(result_file);
    std::string line;
    for (int i = 0; std::getline(in, line); ++i) std::printf("result file energy %d= %s\n", i, line.c_str());
    std::remove(result_file.c_str());
  }
  const int f = pbq::pbq_get_force_count(calc);
  for (int k = 0; k + 2 < f; k += 3) {
    float x = 0, y = 0, z = 0;
    pbq::pbq_get_force(&x, k, calc);
    pbq::pbq_get_force(&y, k + 1, calc);
    pbq::pbq_get_force(&z, k + 2, calc);
    std::printf("force %d= %.9g %.9g %.9g\n", k / 3, x, y, z);
  }
  pbq::pbq_free(calc);
  return result == 1 ? 0 : 1;
}
