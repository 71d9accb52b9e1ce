// A whole Poisson-Boltzmann job of the runner: the fuzzer's text goes to
// pbq_run as a macro type, a control text or a "file" line, on a calculation
// object that holds a fixed molecule of three charged atoms (also in the
// scratch folder as "fz_atoms.pdb", for input commands). So the interpreter,
// the macros and the solve's set-up see every text the parser takes.
//
// The grids the target lets through are small (the set-up refuses more than
// kPointCap points), so that a text asking for a fine grid is refused quickly
// instead of solving for seconds; likewise a text asking a solve for more
// than kIterationCap iterations is skipped (the solve does as many as asked,
// which is the user's choice, not a fault), and so is a text whose "goto"
// can jump back to a label before it: the language loops as told. A text naming a path with "/" is skipped,
// except for the devices /dev/zero, /dev/full and /dev/null, which a reader
// must refuse and a writer may use without harm.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/support.h"
#include "fuzz/targets.h"
#include "pbq/foundation/errors.h"
#include "pbq/front/calc_object.h"
#include "pbq/front/run.h"
#include "pbq/grid/grid_setup.h"
#include "pbq/molecule/structure_read.h"

namespace qrvfuzz {

namespace {

constexpr std::int64_t kPointCap = 33 * 33 * 33;
constexpr long kIterationCap = 200;

constexpr std::string_view kAtoms =
    "ATOM      1  N   ALA A   1       0.000   0.000   0.000  1.55 -0.30\n"
    "ATOM      2  CA  ALA A   1       1.458   0.000   0.000  1.70  0.10\n"
    "ATOM      3  O   HOH W   1       4.000   1.000   0.000  1.52 -0.83\n"
    "END\n";

// Every "/" of the text starts one of the harmless devices.
bool onlyDevicePaths(std::string_view text) {
  for (std::size_t p = text.find('/'); p != std::string_view::npos; p = text.find('/', p + 1)) {
    bool device = false;
    for (std::string_view d : {"/dev/zero", "/dev/full", "/dev/null"})
      if (text.substr(p, d.size()) == d) device = true;
    if (!device) return false;
    p += 4;  // past "/dev", the next "/" is the device's own
  }
  return true;
}

// A count the parser would take for an "iterations" option (the number
// after the first "=" behind the word, on its line) is above the cap.
bool asksManyIterations(const std::string& text) {
  for (std::size_t p = text.find("iterations"); p != std::string::npos; p = text.find("iterations", p + 1)) {
    const std::size_t eq = text.find('=', p);
    if (eq == std::string::npos || text.find('\n', p) < eq) continue;
    if (std::strtol(text.c_str() + eq + 1, nullptr, 10) > kIterationCap) return true;
  }
  return false;
}

// A label stands before a goto, so a jump can go back (the search for the
// label wraps round to the start of the text) and repeat without end.
bool canLoop(const std::string& text) {
  const std::size_t label = text.find("label");
  const std::size_t jump = text.rfind("goto");
  return label != std::string::npos && jump != std::string::npos && label < jump;
}

}  // namespace

int pbqrun(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (text.empty() || std::strlen(text.c_str()) != text.size() || !onlyDevicePaths(text) ||
      asksManyIterations(text) || canLoop(text))
    return 0;
  freshToolkit();
  pbq::set_grid_point_limit(kPointCap);
  putFile("fz_atoms.pdb", kAtoms);
  bool done = false;
  try {
    const pbq::object_handle calc = pbq::pbq_create();
    int molecule = 0;
    if (pbq::read_molecule_file("fz_atoms.pdb", "delphi_pdb", &molecule) == 1 && molecule != 0)
      pbq::pbq_set_molecule(molecule, calc);
    done = pbq::pbq_run(text.c_str(), calc) == 1;
  } catch (const pbq::ToolkitExit&) {
  }
  note("pbq_run", done);
  pbq::set_grid_point_limit(pbq::default_grid_point_limit);
  freshToolkit();
  return 0;
}

}  // namespace qrvfuzz
