// Parameter assignment on small hand-built structures: atom identities,
// charges and group sites, atom groups, and the limits of the term lists.
#include <string>
#include <vector>

#include "forcefield_test.h"
#include "mdveltor/mechanic.h"
#include "mdveltor/readprm.h"

namespace mdveltor {
namespace {

// Builds structures directly in the engine's global blocks, whose atom indices start at 1, so that
// each assignment routine can be called without reading a coordinate file.
class Assign : public ForceFieldTest {
 protected:
  // n atoms of the given types, no bonds.
  void atoms(const std::vector<int>& types) {
    atomxyz.n = static_cast<int>(types.size());
    for (int i = 1; i <= atomxyz.n; ++i) atomxyz.type(i) = types[static_cast<std::size_t>(i - 1)];
  }
  void bond(int i, int j) {
    // The count is raised first, so the first partner lands in slot 1. Both directions are entered
    // here; name each pair once, or the partner is listed twice.
    links.attached(++links.nattached(i), i) = j;
    links.attached(++links.nattached(j), j) = i;
  }
  // Counts the log lines that start with the prefix; rfind with position 0 cannot match further
  // along the line.
  int countPrefix(const std::string& prefix) {
    int n = 0;
    for (const std::string& l : logLines()) n += l.rfind(prefix, 0) == 0;
    return n;
  }
};

TEST_F(Assign, KatomIdentitiesAndReports) {
  prm({"ATOM 5 5 C \"carbon\" 6 12.011 4", "ATOM 6 6 N \"nitrogen\" 7 14.007 3"});
  keys({
      "ATOM 6 0 NX \"amine nitrogen\" 7 14.007 3",
      "ATOM 5 9 CB \"carbon b\"",  // no numbers: only the class changes
      "ATOM -7 0 XY \"special\" 1 2.0 1",
      "ATOM -2147483648 0 XZ \"no such atom\" 1 2.0 1",  // not negated: no atom has it
      "ATOM 1001 1 Q \"q\" 1 1.0 1",
  });
  getprm();
  atoms({5, 6, 6, 0, 1001, 5, 5, -3});
  // Only atom 3 disagrees with its type: type 6 expects three partners and it has two. Atom 7 has
  // one partner, which fits the valence 1 of its own ATOM -7 line and not the 4 of type 5. Hence
  // the single Valence row below.
  links.nattached(1) = 4, links.nattached(2) = 3, links.nattached(3) = 2;
  links.nattached(6) = 4, links.nattached(7) = 1;
  katom();

  EXPECT_EQ(atprops.atomclass(1), 9);
  EXPECT_EQ(atprops.name(1).view(), "C  ");
  EXPECT_EQ(atmass.mass(1), 12.011);
  EXPECT_EQ(atprops.name(2).view(), "NX ");
  EXPECT_EQ(atprops.description(2).trimmed(), "amine nitrogen");
  EXPECT_EQ(atprops.description(4).view(), "Undefined Atom Type ");
  EXPECT_EQ(atprops.atomclass(5), 0);  // a type outside the table gets nothing from it
  // A class of 0 on the ATOM line becomes the number on that line without its sign: 7 here, and 6
  // for type 6 in the listing below. The atom's type stays 5.
  EXPECT_EQ(atprops.atomclass(7), 7);
  EXPECT_EQ(atprops.name(7).view(), "XY ");
  EXPECT_EQ(atmass.mass(7), 2.0);
  EXPECT_EQ(atomxyz.type(7), 5);
  EXPECT_EQ(msgctl.abort, 1);

  std::vector<std::string> log = logLines();
  // Index of the first log line equal to the text, or -1, so that rows can be checked by their
  // offset from a heading.
  auto at = [&](const std::string& line) {
    for (std::size_t i = 0; i < log.size(); ++i)
      if (log[i] == line) return static_cast<int>(i);
    return -1;
  };
  // An ASSERT, since the offsets below would index the log from -1 if the heading were absent.
  int h = at(" Additional Atom Type Parameters :");
  ASSERT_GE(h, 0);
  EXPECT_EQ(log[h + 2], "    Type  Class  Symbol    Description            Atomic #    Mass   Valence");
  EXPECT_EQ(log[h + 4], std::string("      6      6") + "     NX      amine nitrogen      " +
                            "       7      14.007     3");
  EXPECT_EQ(log[h + 5], "");  // the class-only line printed nothing
  EXPECT_GE(at(" KATOM   --  Too many Atom Types; Increase MAXTYP"), 0);
  EXPECT_GE(at(" Additional Atom Types for Specific Atoms :"), 0);
  EXPECT_GE(at(std::string("      7      7") + "     XY      special             " + "       1" +
               "       2.000     1"),
            0);
  // Three atoms are listed, for types 0, 1001 and -3; the same number is expected in
  // ffreport.undefined.
  int u = at(" Undefined Atom Types or Classes :");
  ASSERT_GE(u, 0);
  EXPECT_EQ(log[u + 2], " Type          Atom Number     Atom Type     Atom Class");
  EXPECT_EQ(log[u + 4], " Atom                4              0              0");
  EXPECT_EQ(log[u + 5], " Atom                5           1001              0");
  EXPECT_EQ(log[u + 6], " Atom                8             -3              0");
  EXPECT_EQ(ffreport.undefined, 3);
  EXPECT_GE(at(" Atoms with an Unusual Number of Attached Atoms :"), 0);
  EXPECT_EQ(countPrefix(" Valence"), 1);
  const std::string sp7(7, ' '), sp8(8, ' '), sp10(10, ' '), sp5(5, ' ');
  // (" Valence",7X,I5,"-",A3,8X,I5,10X,I5,5X,I5)
  EXPECT_GE(at(" Valence" + sp7 + "    3" + "-NX " + sp8 + "    6" + sp10 + "    3" + sp5 + "    2"), 0);
}

// A positive number on a CHARGE line names a type and a negative one an atom. Type 1001 is past
// the table and sets abort; -99 and the most negative int match no atom, and the unreadable value
// for type 2 leaves its 0.2 in place.
TEST_F(Assign, ChargesPerTypeThenPerAtom) {
  prm({"CHARGE 1 0.1", "CHARGE 2 0.2"});
  keys({"CHARGE -5 0.9", "CHARGE 3 0.3", "CHARGE 5 0.7", "CHARGE 1001 1.0", "CHARGE 2 x", "CHARGE -99 1.0",
        "CHARGE -2147483648 1.0"});
  getprm();
  atoms({1, 1, 2, 2, 3, 3});
  kcharge();
  // Atoms 5 and 6 are both of type 3: atom 5 takes 0.9 from its own line, although the type's line
  // comes later, and atom 6 takes 0.3. The 0.7 belongs to type 5, which no atom has.
  const double want[] = {0.1, 0.1, 0.2, 0.2, 0.9, 0.3};
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(chglist.charge(i), want[i - 1]) << i;
  EXPECT_EQ(chglist.nsites, 6);
  EXPECT_EQ(msgctl.abort, 1);
  EXPECT_TRUE(logHas(" KCHARGE  --  Too many Partial Charge Parameters"));
  const std::string sp6(6, ' ');  // (6X,I6,6X,F12.3)
  EXPECT_TRUE(logHas(sp6 + "     3" + sp6 + "       0.300"));
  EXPECT_TRUE(logHas(sp6 + "     5" + sp6 + "       0.900"));
}

TEST_F(Assign, GroupSitesOfTerminalAtomsAndWaters) {
  // A methyl group, a diatomic, and two triangle waters with the oxygen
  // first and last.
  atoms({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  for (int h = 2; h <= 4; ++h) bond(1, h);
  bond(1, 5);
  bond(6, 7);
  bond(8, 9), bond(8, 10), bond(9, 10);
  bond(11, 12), bond(11, 13), bond(12, 13);
  const double mass[] = {12.0,   1.008, 1.008, 1.008, 12.0,  1.0,   1.0,
                         15.999, 1.008, 1.008, 1.008, 1.008, 15.999};
  for (int i = 1; i <= 13; ++i) atmass.mass(i) = mass[i - 1];
  ffunits.neutralgroups = 1;
  ffunits.neighborgroups = 1;
  kcharge();
  // Atoms 2 to 5 have atom 1 as their only partner and take its site, the heavy atom 5 included.
  // In the diatomic both ends are terminal, so each keeps its own. In the triangles no atom is
  // terminal, and the site goes to the oxygen, 8 or 13, wherever it stands in the order.
  const int site[] = {1, 1, 1, 1, 1, 6, 7, 8, 8, 8, 13, 13, 13};
  for (int i = 1; i <= 13; ++i) EXPECT_EQ(chglist.cutsite(i), site[i - 1]) << i;
  EXPECT_EQ(chglist.neighgroup(2), 1);
  EXPECT_EQ(chglist.neighgroup(9), 9);  // the water rule moves only cut-off sites
  EXPECT_EQ(chglist.neighgroup(6), 6);
}

TEST_F(Assign, GroupLinesAndFreeEnergyGroups) {
  atoms(std::vector<int>(10, 1));
  defaultsites();
  keys({"GROUP 5 6 7 8", "group 9 8 -3 40000 10 0 4"});
  fepset.fepmode = 1;
  mutrange.rangefirst(1) = 5, mutrange.rangelast(1) = 6;
  mutrange.rangefirst(2) = 0, mutrange.rangelast(2) = 0;
  mutrange.rangefirst(3) = 1, mutrange.rangelast(3) = 10;
  mutrange.fastwateratom = 8;
  cluster();

  // Atom 8 is on both lines and ends with the later one, centre 9. The entries -3 and 40000 add no
  // atom, and the 0 ends the line, so atom 4 stays on its own.
  const int site[] = {1, 2, 3, 4, 5, 5, 5, 9, 9, 9};
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(chglist.cutsite(i), site[i - 1]) << i;
  ASSERT_EQ(grplist.ngroups, 6);
  // Groups follow in order of their centres, and the centre leads its members: group 6 is 9, 8,
  // 10.
  const int list[] = {1, 2, 3, 4, 5, 6, 7, 9, 8, 10};
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(grplist.atomlist(k), list[k - 1]) << k;
  // Group g owns entries firstentry(g) to firstentry(g + 1) - 1, so six groups need a seventh
  // value, 11, one past the last atom.
  const int first[] = {1, 2, 3, 4, 5, 8, 11};
  for (int g = 1; g <= 7; ++g) EXPECT_EQ(grplist.firstentry(g), first[g - 1]) << g;
  EXPECT_EQ(grplist.centre(6), 9);
  // Atom ranges become group ranges: atoms 5 to 6 both lie in group 5, atoms 1 to 10 span groups 1
  // to 6, and an unused range stays 0. The fast water atom 8 gives group 6.
  EXPECT_EQ(mutrange.groupfirst(1), 5);
  EXPECT_EQ(mutrange.grouplast(1), 5);
  EXPECT_EQ(mutrange.groupfirst(2), 0);
  EXPECT_EQ(mutrange.groupfirst(3), 1);
  EXPECT_EQ(mutrange.grouplast(3), 6);
  EXPECT_EQ(mutrange.fastwatergroup, 6);

  // Without GROUP lines every atom is a group of its own.
  keys({});
  // The first cluster() left atoms 6 to 8 and 10 on other atoms' sites, so the sites are set again
  // before the second call.
  defaultsites();
  cluster();
  EXPECT_EQ(grplist.ngroups, 10);
  EXPECT_EQ(grplist.firstentry(11), 11);
}

// Each case must end through the fatal path exactly once and leave its message in the log. In the
// last one atom 5 is a centre and also a member of group 7, which is an error only in free-energy
// mode.
TEST_F(Assign, BadGroupLinesEndTheRun) {
  struct Case {
    std::vector<std::string> lines;
    int fepmode;
    std::string message;
  } cases[] = {
      {{"GROUP"}, 0, " CLUSTER  --  Atom Groups read as 0; Check group keywords for errors"},
      {{"GROUP -2 1"}, 0, " CLUSTER  --  Atom Groups read as 0; Check group keywords for errors"},
      {{"GROUP 11 1"}, 0, " CLUSTER  --  Too many Atom Groups; Check group keywords for errors"},
      {{"GROUP 5 6", "GROUP 7 5"},
       1,
       " CLUSTER  --  Inconsistent Atom Groups; Check group keywords for errors"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.back());
    rec::closeAll();
    openLog();
    g_faultyCalls = 0;
    atoms(std::vector<int>(10, 1));
    defaultsites();
    fepset.fepmode = c.fepmode;
    keys(c.lines);
    EXPECT_THROW(cluster(), EngineFatal);
    EXPECT_EQ(g_faultyCalls, 1);
    EXPECT_NE(get("t.log").find("\n" + c.message + "\n"), std::string::npos) << get("t.log");
  }
  // Outside free-energy mode a centre named as a member elsewhere is harmless.
  rec::closeAll();
  openLog();
  fepset.fepmode = 0;
  keys({"GROUP 5 6", "GROUP 7 5"});
  EXPECT_NO_THROW(cluster());
}

TEST_F(Assign, ImproperListsStopAtTheirCapacity) {
  // 2001 centres with three like neighbours: six terms each, more than the
  // lists hold.
  const int centres = 2001;
  atoms(std::vector<int>(centres * 4, 1));
  for (int c = 0; c < centres; ++c) {
    // Each centre takes four consecutive atoms: c = 0 gives atom 1 with 2 to 4, c = 1 gives atom 5
    // with 6 to 8.
    int j = 4 * c + 1;
    atprops.atomclass(j) = 1;
    for (int k = 1; k <= 3; ++k) {
      atprops.atomclass(j + k) = 2;
      bond(j, j + k);
    }
  }
  initprm();
  // The centre's class is first in an improper dihedral key but third in an improper torsion key.
  prmimpr.key(1).set("001002002002");
  prmimpr.force(1) = 6.0;
  prmitor.key(1).set("002002001002");
  prmitor.fold(1, 1) = AmpPhase{6.0, 0.0};
  kimprop();
  kimptor();
  EXPECT_EQ(imprlst.nimpr, kMaxTors);
  EXPECT_EQ(itorlst.nitors, kMaxTors);
  // Three like neighbours can be ordered in six ways, so each term carries 6.0 / 6 = 1.0. Checking
  // the last slot shows that the list was filled to its end.
  EXPECT_EQ(imprlst.imprforce(kMaxTors), 1.0);
  EXPECT_DOUBLE_EQ(itorlst.fold(1, kMaxTors).amp, 1.0);
  EXPECT_EQ(msgctl.abort, 1);
  // Many terms do not fit, yet the message appears once.
  EXPECT_EQ(countPrefix(" KIMPROP  --  Too many Improper Dihedral Terms"), 1);
  EXPECT_EQ(countPrefix(" KIMPTOR  --  Too many Improper Torsion Terms"), 1);
}

TEST_F(Assign, VertexWithThreeExtraHydrogensTakesTheTwoHydrogenAngle) {
  atoms({1, 1, 1, 2, 2, 2});
  for (int k = 2; k <= 6; ++k) bond(1, k);
  for (int i = 1; i <= 6; ++i) {
    // Classes and atomic numbers are set by hand because katom() is not run; atomic number 1 marks
    // the hydrogens.
    atprops.atomclass(i) = i <= 3 ? 3 : 4;
    atprops.atomicnum(i) = i <= 3 ? 6 : 1;
  }
  anglst.nangles = 1;
  anglst.angleatoms(1, 1) = 2, anglst.angleatoms(2, 1) = 1, anglst.angleatoms(3, 1) = 3;
  prm({"ANGLE 3 3 3 40.0 100.0 110.0 120.0"});
  getprm();
  kangle();
  // The three ideal angles serve a vertex with none, one, or two hydrogens outside the angle. Atom
  // 1 has three, atoms 4 to 6, and takes the last value, 120, without an abort.
  EXPECT_EQ(anglst.angleideal(1), 120.0);
  EXPECT_EQ(msgctl.abort, 0);
}

}  // namespace
}  // namespace mdveltor
