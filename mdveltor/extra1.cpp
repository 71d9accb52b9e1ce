// The Poisson-Boltzmann extra energy term: at every energy evaluation the
// current atoms go to the toolkit as a molecule, the "forces" macro solves
// the Poisson-Boltzmann equation with the molecule's dielectric and again in
// a uniform dielectric, and the difference of the two runs is the solvation
// energy with its atomic gradient. A solvent-accessible surface-area term
// with its forces is added. Slot 24 of eparts and array 12 of gparts are
// assigned, not added to.
#include "mdveltor/extra1.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "mdveltor/blocks/all.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/eterms.h"
#include "mdveltor/fatal.h"
#include "mdveltor/keyfile.h"
#include "mdveltor/steputil.h"
#include "mdveltor/textutil.h"
#include "mdveltor/units.h"
#include "pbq/bridge/bridge.h"
#include "platform/recordfmt.h"

namespace mdveltor {

namespace {

constexpr int kKeywordWidth = 25;
constexpr int kValueWordWidth = 16;

// Radius by atomic number 0..20; every heavier element gets 2.0.
constexpr float kRadius[21] = {0.0f, 1.0f, 1.0f, 1.2f, 1.2f, 1.2f, 1.7f, 1.65f, 1.6f, 1.2f, 2.0f,
                               1.2f, 1.2f, 1.6f, 1.7f, 1.9f, 1.9f, 1.9f, 2.0f,  1.4f, 1.4f};

void keywordNote(bool report, const std::string& keyword, const std::string& what) {
  if (report) logMessage(" EXTRA1  --  " + what + " for " + keyword + "; the Default is Kept");
}

// A number (int or double) from the rest of the line; true when one was
// read, else the value is left and the reason noted.
template <class T>
bool readValue(const KeyLine& k, const char* keyword, bool report, T& value) {
  T v{};
  const rec::FreeResult r = rec::freeRead(k.rest(), v);
  if (r.status == rec::FreeStatus::Complete) {
    value = v;
    return true;
  }
  keywordNote(report, keyword, r.status == rec::FreeStatus::End ? "No Value" : "Unreadable Value");
  return false;
}

// A positive real; a value of 0 or below is refused.
bool readPositive(const KeyLine& k, const char* keyword, bool report, double& value) {
  double v = 0.0;
  if (!readValue(k, keyword, report, v)) return false;
  if (!(v > 0.0) || !std::isfinite(v)) {
    keywordNote(report, keyword, "Value not Positive");
    return false;
  }
  value = v;
  return true;
}

// The value word after the keyword, blank-padded to 16 characters.
std::string valueWord(const KeyLine& k) {
  std::string word(kValueWordWidth, ' ');
  int next = k.next;
  getword(k.record, std::span<char>(word.data(), word.size()), next);
  return word;
}

bool wordIs(const std::string& word, const char* want) {
  std::string padded(want);
  padded.resize(kValueWordWidth, ' ');
  return word == padded;
}

// The toolkit objects of one call.
struct Objects {
  int calc = 0, molecule = 0, area = 0;
};

void freeObjects(Objects& o) {
  // Frees whatever was made; a failure here is seen through the recorded
  // failure by the caller.
  if (o.calc != 0) (void)pbq::pbq_free_f(o.calc);
  if (o.molecule != 0) (void)pbq::km_free_molecule_f(o.molecule);
  if (o.area != 0) (void)pbq::delete_area_object_f(o.area);
  o = Objects{};
}

// Ends the unit: the objects go first, so nothing of the toolkit outlives
// the call, then the reason and the toolkit's own words go to the log.
[[noreturn]] void fail(Objects& o, const std::string& what) {
  char text[256] = {};
  const int code = pbq::pbq_bridge_failure_f(text, static_cast<int>(sizeof text));
  pbq::pbq_bridge_clear_failure_f();
  freeObjects(o);
  pbq::pbq_bridge_clear_failure_f();
  logMessage(" EXTRA1  --  " + what);
  if (code != 0) logLine(" EXTRA1  --  Toolkit Error " + std::to_string(code) + ": " + text);
  fatal();
}

// A toolkit call must answer `want` and leave no recorded failure.
void check(Objects& o, int result, int want, const char* what) {
  if (result != want || pbq::pbq_bridge_failure_f(nullptr, 0) != 0) fail(o, what);
}

int create(Objects& o, int handle, const char* what) {
  if (handle == 0 || pbq::pbq_bridge_failure_f(nullptr, 0) != 0) fail(o, what);
  return handle;
}

// Fortran list-directed form of a single-precision real.
std::string listReal(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%15.8G", static_cast<double>(v));
  return buf;
}

// The work arrays of one call, zeroed when made.
struct Work {
  explicit Work(int n)
      : xyz(3 * static_cast<std::size_t>(n)),
        radii(static_cast<std::size_t>(n)),
        charges(static_cast<std::size_t>(n)),
        names(4 * static_cast<std::size_t>(n)),
        pbForce(6 * static_cast<std::size_t>(n)),
        areaForce(3 * static_cast<std::size_t>(n)) {}
  std::vector<float> xyz, radii, charges;
  std::vector<char> names;
  std::vector<float> pbForce, areaForce;
  float energies[2] = {0.0f, 0.0f};
  float area = 0.0f;
};

void fillAtoms(int n, Work& w) {
  int site = 1;
  const int sites = std::clamp(chglist.nsites, 0, kMaxAtom);
  for (int i = 1; i <= n; ++i) {
    const std::size_t a = static_cast<std::size_t>(i - 1);
    w.xyz[3 * a] = static_cast<float>(atomxyz.x(i));
    w.xyz[3 * a + 1] = static_cast<float>(atomxyz.y(i));
    w.xyz[3 * a + 2] = static_cast<float>(atomxyz.z(i));
    w.radii[a] = pbqRadius(atprops.atomicnum(i));
    // The sites stand in ascending atom order: walk them with the atoms.
    if (site <= sites && chglist.siteatom(site) == i) {
      w.charges[a] = static_cast<float>(chglist.charge(site));
      ++site;
    }
    const std::string_view name = atprops.name(i).view();
    for (std::size_t c = 0; c < 3; ++c) w.names[4 * a + c] = name[c] != '\0' ? name[c] : ' ';
    w.names[4 * a + 3] = '\0';
  }
}

// The file "initial.pdb" in the work directory.
std::string initialPdbPath() {
  const std::size_t dir = static_cast<std::size_t>(std::max(fnames.dirlen, 0));
  return fnames.basename.substr(0, std::min(dir, fnames.basename.size())) + "initial.pdb";
}

// The two "forces" runs and the solvation energy d (kT) with its gradient in
// w.pbForce (kT per angstrom, 3n components).
float solvation(const PbqSettings& s, int n, Objects& o, Work& w) {
  const int components = 3 * n;
  check(o, pbq::pbq_run_f("forces", o.calc), 1, "Poisson-Boltzmann Run Failed");
  const bool reference = s.lookup == 0;
  if (reference) {
    // The reference: the same molecule in a uniform dielectric, the
    // exterior taking the interior value of the first run.
    const float inner = s.epsinGiven ? static_cast<float>(s.epsin) : 1.0f;
    check(o, pbq::pbq_set_outer_dielectric_f(inner, o.calc), 1, "Cannot Set the Reference Dielectric");
    check(o, pbq::pbq_run_f("forces", o.calc), 1, "Poisson-Boltzmann Reference Run Failed");
  }
  const int runs = reference ? 2 : 1;
  check(o, pbq::pbq_get_solvation_energy_count_f(o.calc), runs, "Missing Solvation Energy");
  check(o, pbq::pbq_get_force_count_f(o.calc), runs * components, "Missing Poisson-Boltzmann Forces");
  check(o, pbq::pbq_get_solvation_energies_f(w.energies, runs, o.calc), 1,
        "Cannot Fetch the Solvation Energy");
  for (int c = 0; c < runs * components; ++c)
    check(o, pbq::pbq_get_force_f(&w.pbForce[static_cast<std::size_t>(c)], c, o.calc), 1,
          "Cannot Fetch the Poisson-Boltzmann Forces");
  if (!reference) return w.energies[0];
  for (int c = 0; c < components; ++c)
    w.pbForce[static_cast<std::size_t>(c)] -= w.pbForce[static_cast<std::size_t>(components + c)];
  return w.energies[0] - w.energies[1];
}

}  // namespace

float pbqRadius(int z) {
  if (z < 0) return 0.0f;
  return z <= 20 ? kRadius[z] : 2.0f;
}

PbqSettings pbqKeywords(bool report) {
  PbqSettings s;
  forEachKeyLine(
      [&](const KeyLine& k) {
        double v = 0.0;
        int iv = 0;
        if (k.startsWith("PBQ_GRIDSPACING")) {
          if (readPositive(k, "PBQ_GRIDSPACING", report, v)) {
            s.spacing = v;
            s.spacingGiven = true;
          }
        } else if (k.startsWith("PBQ_GRIDSCALE")) {
          if (readPositive(k, "PBQ_GRIDSCALE", report, v)) {
            s.scale = v;
            s.scaleGiven = true;
          }
        } else if (k.startsWith("PBQ_INNERDIELECTRIC")) {
          if (readPositive(k, "PBQ_INNERDIELECTRIC", report, v)) {
            s.epsin = v;
            s.epsinGiven = true;
          }
        } else if (k.startsWith("PBQ_OUTERDIELECTRIC")) {
          if (readPositive(k, "PBQ_OUTERDIELECTRIC", report, v)) {
            s.epsout = v;
            s.epsoutGiven = true;
          }
        } else if (k.startsWith("PBQ_PRINTSTATUS")) {
          const std::string w = valueWord(k);
          if (wordIs(w, "SILENT")) s.printStatus = 0;
          if (wordIs(w, "STANDARD")) s.printStatus = 1;
        } else if (k.startsWith("PBQ_BOUNDARYCONDITIONS")) {
          const std::string w = valueWord(k);
          if (wordIs(w, "COULOMBIC")) s.boundary = 1;
          if (wordIs(w, "DIPOLAR")) s.boundary = 2;
        } else if (k.startsWith("PBQ_AREATERM")) {
          if (readValue(k, "PBQ_AREATERM", report, v)) {
            if (std::isfinite(v)) {
              s.saa = std::fabs(v);
              s.saaGiven = true;
            } else {
              keywordNote(report, "PBQ_AREATERM", "Unreadable Value");
            }
          }
        } else if (k.startsWith("PBQ_TRACE")) {
          // Read by older keyfiles; it steers nothing.
        } else if (k.startsWith("PBQ_CONVERGENCE")) {
          if (readPositive(k, "PBQ_CONVERGENCE", report, v)) s.convergence = static_cast<float>(v);
        } else if (k.startsWith("PBQ_AREASCHEME")) {
          if (readValue(k, "PBQ_AREASCHEME", report, iv)) {
            if (iv > 0)
              s.sphereLevel = -iv;
            else
              keywordNote(report, "PBQ_AREASCHEME", "Value not Positive");
          }
        } else if (k.startsWith("PBQ_LOOKUP")) {
          if (readValue(k, "PBQ_LOOKUP", report, iv)) s.lookup = iv;
        }
      },
      kKeywordWidth);
  s.spacingAndScale = s.spacingGiven && s.scaleGiven;
  if (s.scaleGiven) s.spacing = 1.0 / s.scale;
  return s;
}

void extra1() {
  const bool first = pbqcalls.calls == 0;
  const double rt = units::kGasConstant * ensbl.bathtemp;
  const PbqSettings s = pbqKeywords(first);
  if (s.spacingAndScale) std::fputs(" PBQ:WARNING:\n Attempt to set grid space and grid scale\n", stdout);

  const int n = std::clamp(atomxyz.n, 0, kMaxAtom);
  GradArr& g = gparts.g(kGradExtra);
  eparts.e(kSlotExtra) = 0;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= 3; ++j) g(j, i) = 0;
  if (n == 0) {
    ++pbqcalls.calls;
    return;
  }

  Work w(n);
  fillAtoms(n, w);
  double chargeSum = 0.0;
  for (float q : w.charges) chargeSum += std::fabs(q);

  pbq::pbq_bridge_clear_failure_f();
  Objects o;
  o.calc = create(o, pbq::pbq_create_f(), "Cannot Create the Poisson-Boltzmann Calculation");
  o.molecule = create(o, pbq::km_create_molecule_f(), "Cannot Create the Molecule");
  o.area = create(o, pbq::new_area_object_f(), "Cannot Create the Area Calculation");

  if (s.spacingGiven || s.scaleGiven)
    check(o, pbq::pbq_set_grid_spacing_f(static_cast<float>(s.spacing), o.calc), 1,
          "Cannot Set the Grid Spacing");
  if (s.epsinGiven)
    check(o, pbq::pbq_set_inner_dielectric_f(static_cast<float>(s.epsin), o.calc), 1,
          "Cannot Set the Interior Dielectric");
  if (s.epsoutGiven)
    check(o, pbq::pbq_set_outer_dielectric_f(static_cast<float>(s.epsout), o.calc), 1,
          "Cannot Set the Exterior Dielectric");
  if (s.boundary != 0)
    check(o, pbq::pbq_set_boundary_conditions_f(s.boundary == 1 ? "full coulombic" : "dipolar", o.calc), 1,
          "Cannot Set the Boundary Conditions");
  if (first && s.saaGiven && msgctl.verbose != 0)
    std::fputs((" Using a value for saa of " + listReal(static_cast<float>(s.saa)) + "\n").c_str(), stdout);
  check(o, pbq::pbq_set_convergence_f(s.convergence, o.calc), 1, "Cannot Set the Convergence");
  check(o, pbq::set_area_sphere_level_f(s.sphereLevel, o.area), 1, "Cannot Set the Area Sphere Level");

  check(o, pbq::km_set_molecule_atom_count_f(n, o.molecule), 1, "Cannot Set the Atom Count");
  check(o, pbq::km_set_molecule_coordinates_f(w.xyz.data(), o.molecule), 1, "Cannot Set the Coordinates");
  check(o, pbq::km_set_molecule_charges_f(w.charges.data(), o.molecule), 1, "Cannot Set the Charges");
  check(o, pbq::km_set_molecule_radii_f(w.radii.data(), o.molecule), 1, "Cannot Set the Radii");
  check(o, pbq::km_set_molecule_atom_names_f(w.names.data(), static_cast<int>(w.names.size()), o.molecule), 1,
        "Cannot Set the Atom Names");
  if (first)
    check(o, pbq::write_molecule_file_f(initialPdbPath().c_str(), "delphi_pdb", o.molecule), 1,
          "Cannot Write initial.pdb");

  check(o, pbq::set_area_force_flag_f(1, o.area), 1, "Cannot Ask for Area Forces");
  check(o, pbq::pbq_set_molecule_f(o.molecule, o.calc), 1, "Cannot Attach the Molecule");
  check(o, pbq::set_area_molecule_f(o.molecule, o.area), 1, "Cannot Attach the Molecule to the Area");
  check(o, pbq::set_object_verbosity_f(s.printStatus == 1 ? "standard" : "silent", o.calc), 1,
        "Cannot Set the Print Status");
  check(o, pbq::pbq_set_lookup_f(s.lookup, o.calc), 1, "Cannot Set the Look-up Option");

  // Without charges there is no electrostatic solvation: the runs would
  // refuse the molecule, and the term is the area term alone.
  const float d = chargeSum > 0.0 ? solvation(s, n, o, w) : 0.0f;

  check(o, pbq::km_area_f(o.area), 0, "Area Calculation Failed");
  check(o, pbq::get_area_total_f(&w.area, o.area), 1, "Area Calculation Gave no Area");
  if (!std::isfinite(w.area)) fail(o, "Area Calculation Gave no Area");
  if (msgctl.verbose != 0) {
    const std::string line = " A: " + listReal(static_cast<float>(s.saa * w.area)) +
                             " SE: " + listReal(static_cast<float>(rt * d)) +
                             " EC: " + rec::Record().F(eparts.e(kSlotCharge), 25, 16).line() + "\n";
    std::fputs(line.c_str(), stdout);
  }
  for (int c = 0; c < 3 * n; ++c)
    check(o, pbq::get_area_atom_force_f(&w.areaForce[static_cast<std::size_t>(c)], c, o.area), 1,
          "Area Calculation Gave no Forces");
  freeObjects(o);
  if (pbq::pbq_bridge_failure_f(nullptr, 0) != 0) fail(o, "Cannot Free the Toolkit Objects");

  // E = RT d + saa A. The solve's forces are gradients already; the area
  // forces are true forces, -dA/dx, so the area gradient is -saa times them.
  const double e = rt * d + s.saa * w.area;
  // In a free-energy run with atoms mutated in, the term is scaled by their
  // charge lambda: the energy lambda E and the gradient lambda grad E are one
  // quantity, so the forces are those of the potential the run reports. Its
  // parts of H at the current, lower and upper lambda and of dH/dlambda
  // (charges) go to the sums as the soft-core kernels put theirs. Without
  // mutated-in atoms nothing of the term depends on lambda.
  const bool fep = fepset.fepmode != 0 && mutrange.rangelast(1) > 0;
  const double lambda = fep ? fepset.lam(kLamChgIn) : 1.0;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= 3; ++j) {
      const std::size_t c = 3 * static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1);
      const double grad = rt * w.pbForce[c] - s.saa * w.areaForce[c];
      if (!std::isfinite(grad)) fail(o, "Poisson-Boltzmann Gradient is not a Number");
      g(j, i) = lambda * grad;
    }
  if (!std::isfinite(e)) fail(o, "Poisson-Boltzmann Energy is not a Number");
  eparts.e(kSlotExtra) = lambda * e;
  if (fep) {
    fepset.hlambda += lambda * e;
    fepset.hminus += fepset.lam(kLamMinusChgIn) * e;
    fepset.hplus += fepset.lam(kLamPlusChgIn) * e;
    fepset.dhdlchg += e;
  }
  ++pbqcalls.calls;
}

}  // namespace mdveltor
