/*
 * Fills the shared force-field settings in layers: built-in defaults, then the parameter file,
 * then the keyfile, where later values replace earlier ones. Each keyfile record goes through
 * prmkey, which matches its first word against tables of keywords and writes straight into termsw,
 * ffunits, vdwform or ffname. The divisors are checked only once every layer is in. A separate
 * helper, torphase, sorts torsion terms by fold.
 */
#include "mdveltor/field.h"

#include <cmath>
#include <string>

#include "mdveltor/blocks/control.h"
#include "mdveltor/blocks/field.h"
#include "mdveltor/fatal.h"
#include "mdveltor/ffscan.h"
#include "mdveltor/numeric.h"
#include "mdveltor/readprm.h"
#include "mdveltor/startup.h"
#include "mdveltor/units.h"

namespace mdveltor {

namespace {

struct TermKeyword {
  std::string_view name;
  Term term;
};

// The term keywords in switch order; the GB/SA term has none.
constexpr TermKeyword kTermKeywords[] = {
    {"BONDTERM", kBondTerm},         {"ANGLETERM", kAngleTerm},
    {"STRBNDTERM", kStrbndTerm},     {"UREYTERM", kUreyTerm},
    {"ANGANGTERM", kAngangTerm},     {"OPBENDTERM", kOpbendTerm},
    {"OPDISTTERM", kOpdistTerm},     {"IMPROPTERM", kImpropTerm},
    {"IMPTORSTERM", kImptorsTerm},   {"TORSIONTERM", kTorsionTerm},
    {"STRTORTERM", kStrtorTerm},     {"TORTORTERM", kTortorTerm},
    {"VDWTERM", kVdwTerm},           {"CHARGETERM", kChargeTerm},
    {"CHGDPLTERM", kChgdplTerm},     {"DIPOLETERM", kDipoleTerm},
    {"MPOLETERM", kMpoleTerm},       {"POLARIZETERM", kPolarizeTerm},
    {"RXNFIELDTERM", kRxnfieldTerm}, {"SOLVATETERM", kSolvateTerm},
    {"METALTERM", kMetalTerm},       {"RESTRAINTERM", kRestraintTerm},
    {"EXTRATERM", kExtraTerm},
};

// The pointer leads into a shared block, so a match changes the live setting directly.
struct RealKeyword {
  std::string_view name;
  double* value;
};

// The target holds 1 when the keyword is followed by NONE and -1 otherwise.
struct UseKeyword {
  std::string_view name;
  int* value;
};

// N is the width of the target field and also the width at which the word is read.
template <int N>
struct TextKeyword {
  std::string_view name;
  FText<N>* value;
};

// Sets every switch but GB/SA to on and then clears four, so tortor, rxnfield, metal and extra run
// only when asked for. The GB/SA switch keeps the value it had before the call.
void defaults() {
  for (int t = 1; t <= kTermCount; ++t)
    if (t != kGbsaTerm) termsw.use(t) = 1;
  termsw.use(kTortorTerm) = 0;
  termsw.use(kRxnfieldTerm) = 0;
  termsw.use(kMetalTerm) = 0;
  termsw.use(kExtraTerm) = 0;

  Ffunits& u = ffunits;
  u.impropunit = u.imptorunit = u.torsionunit = u.strtorunit = 1.0;
  u.ureycubic = u.ureyquartic = 0.0;
  u.ureyunit = 1.0;
  u.dielectric = 1.0;
  u.chgscale = 1.0;
  u.chg12use = 1;
  u.chg13use = 1;
  // In the codes prmkey stores, 1 is the NONE setting and -1 the other, so by default 1-4 pairs
  // are treated differently from 1-2 and 1-3 pairs.
  u.chg14use = -1;
  u.neighborgroups = 0;
  u.neutralgroups = 0;
  u.bondcubic = u.bondquartic = 0.0;
  u.bondunit = 1.0;
  u.bondtype.set("HARMONIC");
  u.anglecubic = u.anglequartic = u.anglepentic = u.anglesextic = 0.0;
  u.angleunit = units::kRadiansPerDegreeSquared;
  u.strbndunit = 1.0;
  u.angangunit = units::kRadiansPerDegreeSquared;
  u.opbendunit = units::kRadiansPerDegreeSquared;
  u.opdistunit = 1.0;
  u.mm2strbnd = 0;

  Vdwform& v = vdwform;
  v.aexpterm = v.bexpterm = v.cexpterm = 0.0;
  v.gammahalgren = 0.12;
  v.deltahalgren = 0.07;
  v.vdwscale = 1.0;
  v.ngauss = 0;
  v.vdw12use = 1;
  v.vdw13use = 1;
  v.vdw14use = -1;
  v.vdwtype.set("LENNARD-JONES");
  v.radiustype.set("R-MIN");
  v.radiussize.set("RADIUS");
  v.radiusrule.set("ARITHMETIC");
  v.epsilonrule.set("GEOMETRIC");
  v.gausstype.set("NONE");
}

// The nonbonded kernels divide by these; a value that is not positive and
// finite would turn every energy into infinity or NaN.
void checkDivisor(std::string_view keyword, double value) {
  // NaN fails the first comparison and positive infinity the second, so both end the run just as
  // zero and negative values do.
  if (value > 0.0 && std::isfinite(value)) return;
  // (/," FIELD  --  ",A," must be Positive;"," Check the Keyword Values")
  logRecord(
      rec::Record().br().L(" FIELD  --  ").L(keyword).L(" must be Positive;").L(" Check the Keyword Values"));
  fatal();
}

}  // namespace

// GB/SA is left alone because it has no keyword, so prmkey could not switch it back on.
void termsoff() {
  for (int t = 1; t <= kTermCount; ++t)
    if (t != kGbsaTerm) termsw.use(t) = 0;
}

// Works in place: amp and phase are both input and output. With folds {3, 1, 0, ...} and
// amplitudes {0.2, 1.5, ...}, amp comes back as {1.5, 0, 0.2, 0, 0, 0}.
void torphase(const int fold[6], double amp[6], double phase[6]) {
  // The inputs are copied aside (phases wrapped) in one loop and the outputs
  // cleared in another: g++ 12.2 at -O2 miscompiles the form that copies and
  // clears in the same loop (the cleared phases come back 0).
  double a[6], p[6];
  for (int i = 0; i < 6; ++i) {
    a[i] = amp[i];
    p[i] = wrapPhase(phase[i]);
  }
  // Clearing must wait until all inputs are copied, since it wipes the same arrays; it also leaves
  // folds that were not given at 0.0.
  for (int i = 0; i < 6; ++i) amp[i] = phase[i] = 0.0;
  for (int i = 0; i < 6; ++i) {
    int k = fold[i];
    if (k == 0) break;
    if (k < 1 || k > 6) continue;  // no such fold
    // When a fold is given twice, the later triple replaces the earlier one; they are not summed.
    amp[k - 1] = a[i];
    phase[k - 1] = p[i];
  }
}

// Works on an upper-case copy, so keywords and their word values may be written in any case. The
// groups are tried in turn and the first match ends the search; a record that matches none changes
// nothing.
void prmkey(std::string_view record) {
  std::string up(record.substr(0, std::min<std::size_t>(record.size(), kKeyWidth)));
  for (char& ch : up)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  ScanRecord s(up);

  for (const TermKeyword& t : kTermKeywords) {
    if (!s.is(t.name)) continue;
    int next = s.next;
    std::string word = wordAt(s.text, next, 4);
    // The order matters: ONLY clears the other terms first, then this one is switched on, and NONE
    // turns it off again. After two ONLY lines just the second term is left on, besides GB/SA if
    // that was on.
    if (word == "ONLY") termsoff();
    termsw.use(t.term) = 1;
    if (word == "NONE") termsw.use(t.term) = 0;
    return;
  }

  Ffunits& u = ffunits;
  Vdwform& v = vdwform;

  const TextKeyword<20> ffnameKey{"FORCEFIELD", &ffname.forcefield};
  // The entries are grouped by field width because each width is a different TextKeyword type and
  // cannot share an array.
  const TextKeyword<8> text8[] = {
      {"BONDTYPE", &u.bondtype}, {"RADIUSSIZE", &v.radiussize}, {"GAUSSTYPE", &v.gausstype}};
  const TextKeyword<13> vdwtypeKey{"VDWTYPE", &v.vdwtype};
  const TextKeyword<5> radtypeKey{"RADIUSTYPE", &v.radiustype};
  const TextKeyword<10> text10[] = {{"RADIUSRULE", &v.radiusrule}, {"EPSILONRULE", &v.epsilonrule}};

  // Returns true once the keyword matches, which stops the search in the callers below. The word
  // is read at the width of its field, so longer names are cut to fit.
  auto text = [&](auto& k) {
    if (!s.is(k.name)) return false;
    int next = s.next;
    k.value->set(wordAt(s.text, next, k.value->size()));
    return true;
  };
  if (text(ffnameKey) || text(vdwtypeKey) || text(radtypeKey)) return;
  for (const auto& k : text8)
    if (text(k)) return;
  for (const auto& k : text10)
    if (text(k)) return;

  const RealKeyword reals[] = {
      {"BONDUNIT", &u.bondunit},          {"BOND-CUBIC", &u.bondcubic},
      {"BOND-QUARTIC", &u.bondquartic},   {"ANGLEUNIT", &u.angleunit},
      {"ANGLE-CUBIC", &u.anglecubic},     {"ANGLE-QUARTIC", &u.anglequartic},
      {"ANGLE-PENTIC", &u.anglepentic},   {"ANGLE-SEXTIC", &u.anglesextic},
      {"STRBNDUNIT", &u.strbndunit},      {"UREYUNIT", &u.ureyunit},
      {"UREY-CUBIC", &u.ureycubic},       {"UREY-QUARTIC", &u.ureyquartic},
      {"ANGANGUNIT", &u.angangunit},      {"OPBENDUNIT", &u.opbendunit},
      {"OPDISTUNIT", &u.opdistunit},      {"IMPROPUNIT", &u.impropunit},
      {"IMPTORUNIT", &u.imptorunit},      {"TORSIONUNIT", &u.torsionunit},
      {"STRTORUNIT", &u.strtorunit},      {"A-EXPTERM", &v.aexpterm},
      {"B-EXPTERM", &v.bexpterm},         {"C-EXPTERM", &v.cexpterm},
      {"GAMMA-HALGREN", &v.gammahalgren}, {"DELTA-HALGREN", &v.deltahalgren},
      {"VDW-SCALE", &v.vdwscale},         {"DIELECTRIC", &u.dielectric},
      {"CHG-SCALE", &u.chgscale},
  };
  for (const RealKeyword& k : reals) {
    if (!s.is(k.name)) continue;
    double x = 0.0;
    // The value is stored only when the number was read completely; otherwise the earlier setting
    // stays, though the record still counts as handled.
    if (rec::freeRead(s.rest(), x).complete()) *k.value = x;
    return;
  }

  const UseKeyword uses[] = {
      {"VDW-12-USE", &v.vdw12use}, {"VDW-13-USE", &v.vdw13use}, {"VDW-14-USE", &v.vdw14use},
      {"CHG-12-USE", &u.chg12use}, {"CHG-13-USE", &u.chg13use}, {"CHG-14-USE", &u.chg14use},
  };
  for (const UseKeyword& k : uses) {
    if (!s.is(k.name)) continue;
    *k.value = -1;
    int next = s.next;
    // Only the word NONE gives 1; the bare keyword or another word leaves the -1 just stored.
    if (wordAt(s.text, next, 4) == "NONE") *k.value = 1;
    return;
  }

  // These three take no value and can only be switched on; just defaults sets them back to 0.
  if (s.is("MM2-STRBND"))
    u.mm2strbnd = 1;
  else if (s.is("NEUTRAL-GROUPS"))
    u.neutralgroups = 1;
  else if (s.is("NEIGHBOR-GROUPS"))
    u.neighborgroups = 1;
}

// The order is the precedence: defaults has to run first, as it would overwrite anything already
// read, and the keyfile comes last so that its lines win.
void field() {
  defaults();
  getprm();
  for (int i = 1; i <= keytext.nkeylines; ++i) prmkey(keyRecord(i));
  // Checked after the last record, so only final values count: DIELECTRIC 0 followed by a later
  // DIELECTRIC 2 passes.
  checkDivisor("DIELECTRIC", ffunits.dielectric);
  checkDivisor("CHG-SCALE", ffunits.chgscale);
  checkDivisor("VDW-SCALE", vdwform.vdwscale);
}

}  // namespace mdveltor
