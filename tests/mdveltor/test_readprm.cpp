/*
 * Feeds parameter and keyfile lines to the readers and checks the global tables and switches they
 * leave behind. The tests store text with prm and keys first, then call getprm or field, which
 * take no arguments and pass results through shared blocks such as prmtors, ffunits and termsw.
 * Limit and bad-value cases expect EngineFatal, one counted faulty call and a message in t.log.
 * The Torphase test works on plain arrays instead.
 */
#include <string>

#include "forcefield_test.h"
#include "mdveltor/field.h"
#include "mdveltor/readprm.h"

namespace mdveltor {
namespace {

class Readprm : public ForceFieldTest {};

TEST_F(Readprm, RecordsFillTheirTablesByKeyRule) {
  prm({
      "TORSION 1 2 3 4 0.5 180.0 2 1.2 0.0 1",
      "torsion 4 3 2 1 0.7 0.0 3",
      "TORSION 5 6 7 8 1.0 270.0 1 1.0 -200.0 2",
      "TORSION 1 1 1 1 1.0 0.0 1 2.0 0.0 0 3.0 0.0 3",
      "TORSION 2 2 2 2 1.0 0.0 7 2.0 0.0 2 4.0 10.0 -1 5.0 0.0 3",
      "IMPTORS 1 2 3 4 1.0 0.0 1 2.0 0.0 4",
      "BOND 1 x 300.0 1.5",
      "BOND 12 3 300.0 1.5",
      "BOND 3 12 310.0 1.6",
      "ANGLE 5 1 2 50.0 104.5",
      "ELECTNEG 5 1 2 -0.01",
      "ATOM 5 0 C \"a carbon\" 6 12.011 4",
      "CHARGE 5 -0.25",
      "VDW 3 1.7 0.0",
      "VDW 4 1.7 0.0",
      "VDW 4 1.8 0.1 0.9",
      "BIOTYPE 7 CA \"alpha carbon\" 5",
  });
  getprm();

  EXPECT_EQ(prmtors.key(1).view(), "001002003004");
  // The first index is the fold and the second the record: record 1 holds 0.5 180.0 for fold 2,
  // then 1.2 0.0 for fold 1, so the order in the line does not matter.
  EXPECT_EQ(prmtors.fold(1, 1).amp, 1.2);
  EXPECT_EQ(prmtors.fold(2, 1).amp, 0.5);
  EXPECT_EQ(prmtors.fold(2, 1).phase, 180.0);
  EXPECT_EQ(prmtors.key(2).view(), "001002003004");  // reversed classes, same key
  EXPECT_EQ(prmtors.fold(3, 2).amp, 0.7);
  // A full turn brings phases into -180 to 180: 270 - 360 = -90 and -200 + 360 = 160.
  EXPECT_EQ(prmtors.fold(1, 3).phase, -90.0);
  EXPECT_EQ(prmtors.fold(2, 3).phase, 160.0);
  EXPECT_EQ(prmtors.fold(3, 4).amp, 0.0);  // the triple after fold 0 is not used
  EXPECT_EQ(prmtors.fold(2, 5).amp, 2.0);  // folds 7 and -1 skipped, later ones kept
  EXPECT_EQ(prmtors.fold(3, 5).amp, 5.0);
  EXPECT_EQ(prmitor.fold(1, 1).amp, 1.0);
  EXPECT_EQ(prmitor.fold(2, 1).amp, 0.0);  // fold 4 dropped

  // The unreadable class counts as 0 and the numbers after it stay 0, yet the record still takes
  // an entry.
  EXPECT_EQ(prmbond.key(1).view(), "000001");
  EXPECT_EQ(prmbond.force(1), 0.0);
  EXPECT_EQ(prmbond.ideal(1), 0.0);
  // The smaller class leads in a bond key, so 12 3 and 3 12 both give 003012.
  EXPECT_EQ(prmbond.key(2).view(), "003012");
  EXPECT_EQ(prmbond.key(3).view(), "003012");  // duplicates both stored, in file order
  EXPECT_EQ(prmbond.force(3), 310.0);
  // An angle key may swap its outer classes but keeps the middle one, so 5 1 2 becomes 002001005;
  // the ELECTNEG key below keeps the written order.
  EXPECT_EQ(prmangl.key(1).view(), "002001005");
  EXPECT_EQ(prmbond.enegkey(1).view(), "005001002");

  EXPECT_EQ(prmatom.atomclass(5), 5);
  EXPECT_EQ(prmatom.symbol(5).view(), "C  ");
  EXPECT_EQ(prmatom.description(5).trimmed(), "a carbon");
  EXPECT_EQ(prmatom.atomicnum(5), 6);
  EXPECT_EQ(prmatom.mass(5), 12.011);
  EXPECT_EQ(prmatom.valence(5), 4);
  EXPECT_EQ(prmchg.charge(5), -0.25);
  EXPECT_EQ(vdwpair.zerodepth(3), 1);
  EXPECT_EQ(vdwpair.zerodepth(4), 0);  // cleared by the later record
  EXPECT_EQ(prmvdw.reduction(4), 0.9);
  EXPECT_EQ(biotab.biotype(7), 5);
}

TEST_F(Readprm, RecordsOutsideTheirTablesAreIgnored) {
  prm({
      "ATOM 0 0 X \"no type\" 1 1.0 1",
      "ATOM -3 2 X \"negative\" 1 1.0 1",
      "VDW 501 1.0 1.0",
      "VDW14 0 1.0 1.0",
      "CHARGE 1001 1.0",
      "CHARGE 0 1.0",
      "BIOTYPE 1001 X \"x\" 1",
      "BOND 1000 1 100.0 1.0",
      "BOND 2 1 100.0 1.0",
  });
  getprm();
  EXPECT_EQ(prmbond.key(1).view(), "001002");  // the class-1000 record took no entry
  EXPECT_TRUE(prmbond.key(2).trimmed().empty());
  EXPECT_EQ(g_faultyCalls, 0);
}

// Pairs a value at a limit with one past it: 500 bonds load, 501 do not. ATOM 700 0 fails on the
// class limit although type 700 is allowed, because class 0 takes the type number.
TEST_F(Readprm, LimitsEndTheRun) {
  struct Case {
    std::vector<std::string> lines;
    std::string message;  // "" when the file is accepted
  } cases[] = {
      {{"ATOM 999 499 C \"c\" 6 12.0 4"}, ""},
      {{"ATOM 1000 1 C \"c\" 6 12.0 4"}, " READPRM  --  Too many Atom Types; Increase MAXTYP"},
      {{"ATOM 5 500 C \"c\" 6 12.0 4"}, " READPRM  --  Too many Atom Classes; Increase MAXCLASS"},
      {{"ATOM 700 0 C \"c\" 6 12.0 4"}, " READPRM  --  Too many Atom Classes; Increase MAXCLASS"},
      {std::vector<std::string>(500, "BOND 1 2 1.0 1.0"), ""},
      {std::vector<std::string>(501, "BOND 1 2 1.0 1.0"),
       " READPRM  --  Too many Bond Stretching Parameters"},
      {std::vector<std::string>(101, "BOND3 1 2 1.0 1.0"),
       " READPRM  --  Too many 3-Ring Stretching Parameters"},
      {std::vector<std::string>(2001, "TORSION 1 2 3 4 1.0 0.0 1"),
       " READPRM  --  Too many Torsional Angle Parameters"},
      {std::vector<std::string>(201, "IMPROPER 1 2 3 4 1.0 0.0"),
       " READPRM  --  Too many Improper Dihedral Parameters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.front());
    // Tables, units and the error count are global and outlive a throw, so they are put back
    // before the next case; the names and log must be set up again before getprm runs.
    resetEngineState();
    rec::closeAll();
    g_faultyCalls = 0;
    openLog();
    fnames.basename = path("t.xyz");
    fnames.baselen = static_cast<int>(fnames.basename.size()) - 4;
    prm(c.lines);
    if (c.message.empty()) {
      EXPECT_NO_THROW(getprm());
      EXPECT_EQ(g_faultyCalls, 0);
      continue;
    }
    EXPECT_THROW(getprm(), EngineFatal);
    EXPECT_EQ(g_faultyCalls, 1);
    std::string log = get("t.log");
    EXPECT_NE(log.find("\n" + c.message + "\n"), std::string::npos) << log;
  }
}

TEST_F(Readprm, FileChoiceAndEcho) {
  // The three files bond classes 1-2, 3-4 and 5-6, so the first bond key tells which file was
  // read.
  prm({"ECHO  first text   ", "BOND 1 2 100.0 1.0", "ECHO", "CHARGE 1 0.5"});
  put("other.prm", "BOND 3 4 200.0 1.1\n");
  put("wrong.prm", "BOND 5 6 300.0 1.2\n");

  // The last PARAMETERS line wins; the extension is added.
  keys({"PARAMETERS " + path("wrong"), "PARAMETERS " + path("other")});
  getprm();
  EXPECT_EQ(prmbond.key(1).view(), "003004");

  // NONE: no file, every table empty.
  keys({"parameters none"});
  getprm();
  // The key 003004 of the previous call must be gone too: tables are cleared even when no file is
  // read.
  EXPECT_TRUE(prmbond.key(1).trimmed().empty());
  EXPECT_EQ(g_faultyCalls, 0);

  // The base name's file; ECHO text after the keyword, an empty line before the first.
  keys({});
  getprm();
  EXPECT_EQ(prmbond.key(1).view(), "001002");
  EXPECT_EQ(prmchg.charge(1), 0.5);
  std::string log = logText();
  // Comparing the whole log shows that the bare ECHO gives an empty line, trailing blanks are cut,
  // and the two earlier calls wrote nothing.
  EXPECT_EQ(log, "\n  first text\n\n");

  // A named file that does not exist ends the run; nothing is asked for.
  keys({"PARAMETERS " + path("missing.prm")});
  EXPECT_THROW(getprm(), EngineFatal);
  EXPECT_NE(get("t.log").find(" GETPRM  --  Parameter File " + path("missing.prm") + " not Found"),
            std::string::npos);
}

TEST(Torphase, OrdersTriplesByFold) {
  struct Case {
    int fold[6];
    double amp[6], phase[6];
    double wantAmp[6], wantPhase[6];
  } cases[] = {
      {{3, 1, 0, 2, 0, 0},
       {1, 2, 3, 4, 0, 0},
       {10, 20, 30, 40, 0, 0},
       {2, 0, 1, 0, 0, 0},
       {20, 0, 10, 0, 0, 0}},
      {{1, 2, 3, 4, 5, 6},
       {1, 1, 1, 1, 1, 1},
       {540, -540, 180, -180, 270, -200},
       {1, 1, 1, 1, 1, 1},
       {180, -180, 180, -180, -90, 160}},
      {{2, 2, 9, -1, 6, 0}, {1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 0}, {0, 2, 0, 0, 0, 5}, {0, 0, 0, 0, 0, 0}},
  };
  for (Case& c : cases) {
    // The arrays are rewritten in place so that entry k belongs to fold k + 1. In the first case
    // amplitude 1 moves to fold 3 and 2 to fold 1; the 0 then ends the scan, so the 4 for fold 2
    // is lost. In the third, the second triple for fold 2 replaces the first, and folds 9 and -1
    // are skipped without ending the scan.
    torphase(c.fold, c.amp, c.phase);
    for (int k = 0; k < 6; ++k) {
      EXPECT_EQ(c.amp[k], c.wantAmp[k]) << k;
      EXPECT_EQ(c.phase[k], c.wantPhase[k]) << k;
    }
  }
}

class Field : public ForceFieldTest {};

// Keywords act in order, the parameter file before the keyfile, so a later line wins. A term
// keyword switches its term on unless its word is NONE; even "maybe" counts as on.
TEST_F(Field, KeyfileOverridesTheParameterFile) {
  struct Case {
    std::vector<std::string> prmLines, keyLines;
    Term term;
    int want;
  } cases[] = {
      {{}, {"EXTRATERM ONLY"}, kBondTerm, 0},
      {{}, {"EXTRATERM ONLY"}, kExtraTerm, 1},
      {{}, {"EXTRATERM ONLY"}, kGbsaTerm, 1},  // set before field, never touched
      {{}, {"EXTRATERM ONLY", "BONDTERM"}, kBondTerm, 1},
      {{}, {"VDWTERM NONE"}, kVdwTerm, 0},
      {{}, {"VDWTERM NONE", "vdwterm maybe"}, kVdwTerm, 1},
      {{}, {"VDWTERM NONE", "VDWTERM"}, kVdwTerm, 1},
      {{"BONDTERM NONE"}, {"BONDTERM"}, kBondTerm, 1},
      {{"BONDTERM NONE"}, {}, kBondTerm, 0},
      {{}, {}, kTortorTerm, 0},
      {{}, {}, kRestraintTerm, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyLines.empty() ? "" : c.keyLines.front());
    prm(c.prmLines);
    keys(c.keyLines);
    termsw.use(kGbsaTerm) = 1;
    field();
    EXPECT_EQ(termsw.use(c.term), c.want);
  }
}

TEST_F(Field, ValuesAndDefaults) {
  prm({"ANGLEUNIT 2.0", "DIELECTRIC 0.0", "vdwtype buckingham", "CHG-SCALE 1.2"});
  keys({"ANGLEUNIT x", "CHG-12-USE", "CHG-14-USE NONE", "DIELECTRIC 4.0", "RADIUSRULE", "NEUTRAL-GROUPS",
        "forcefield test-ff"});
  // The file's dielectric of 0 does not end the run here, so the test for positive divisors has to
  // follow both inputs.
  field();
  EXPECT_EQ(ffunits.angleunit, 2.0);   // the keyfile's unreadable value keeps the file's
  EXPECT_EQ(ffunits.dielectric, 4.0);  // a later valid line wins over the file's 0
  EXPECT_EQ(ffunits.chgscale, 1.2);
  EXPECT_EQ(vdwform.vdwtype.view(), "BUCKINGHAM   ");
  // A keyword without a value stores blanks, whereas the epsilon rule, which no line mentions,
  // gets its default.
  EXPECT_EQ(vdwform.radiusrule.view(), "          ");
  EXPECT_EQ(vdwform.epsilonrule.view(), "GEOMETRIC ");
  // The bare keyword gives -1, while NONE gives 1, the same value as CHG-13-USE without any line.
  EXPECT_EQ(ffunits.chg12use, -1);
  EXPECT_EQ(ffunits.chg13use, 1);
  EXPECT_EQ(ffunits.chg14use, 1);
  EXPECT_EQ(ffunits.neutralgroups, 1);
  EXPECT_EQ(ffunits.bondtype.view(), "HARMONIC");
  EXPECT_EQ(ffname.forcefield.trimmed(), "TEST-FF");

  prm({});
  keys({});
  field();
  // No reset comes between the two calls, so field itself must restore the defaults over the 2.0
  // and 1 left by the first.
  EXPECT_EQ(ffunits.angleunit, 0.00030461741978670857);
  EXPECT_EQ(ffunits.neutralgroups, 0);
}

TEST_F(Field, DivisorsMustBePositive) {
  for (std::string line : {"DIELECTRIC 0.0", "CHG-SCALE -1.0", "VDW-SCALE 0"}) {
    SCOPED_TRACE(line);
    g_faultyCalls = 0;
    rec::closeAll();
    openLog();
    prm({});
    keys({line});
    EXPECT_THROW(field(), EngineFatal);
    EXPECT_EQ(g_faultyCalls, 1);
    std::string word = line.substr(0, line.find(' '));
    EXPECT_NE(get("t.log").find(" FIELD  --  " + word + " must be Positive; Check the Keyword Values"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace mdveltor
