// Test system of the implicit-solvation terms: a methanol, a water and, on
// request, a sodium and a chloride ion, with invented charges and vdW
// parameters, set up through mechanic with one SOLVATE line.
#pragma once

#include <string>

#include "mdveltor/blocks/all.h"
#include "mdveltor/mechanic.h"
#include "mdveltor/readxyz.h"
#include "tests/mdveltor/engine_test.h"

namespace mdveltor {

class SolvationTest : public EngineTest {
 protected:
  static constexpr const char* kMolecules =
      "     1  C      0.000000    0.000000    0.000000     1     2     3     4     5\n"
      "     2  O      1.430000    0.000000    0.000000     3     1     6\n"
      "     3  H     -0.360000    1.030000    0.000000     2     1\n"
      "     4  H     -0.360000   -0.515000    0.890000     2     1\n"
      "     5  H     -0.360000   -0.515000   -0.890000     2     1\n"
      "     6  H      1.750000    0.900000    0.000000     4     2\n"
      "     7  O      3.500000    2.500000    0.500000     5     8     9\n"
      "     8  H      4.460000    2.500000    0.500000     6     7\n"
      "     9  H      3.260000    3.430000    0.500000     6     7\n";
  static constexpr const char* kIons =
      "    10  Na    -2.500000    2.000000    2.000000     7\n"
      "    11  Cl     2.000000   -3.000000    1.000000     8\n";
  static constexpr const char* kPrm =
      "FORCEFIELD SOLVATION-TERMS\n"
      "CHG-SCALE 1.2\nVDW-SCALE 2.0\n"
      "atom 1 1 CT \"methanol carbon\" 6 12.011 4\n"
      "atom 2 2 HC \"hydrogen on carbon\" 1 1.008 1\n"
      "atom 3 3 OH \"hydroxyl oxygen\" 8 15.999 2\n"
      "atom 4 4 HO \"hydroxyl hydrogen\" 1 1.008 1\n"
      "atom 5 5 OW \"water oxygen\" 8 15.999 2\n"
      "atom 6 6 HW \"water hydrogen\" 1 1.008 1\n"
      "atom 7 7 Na \"sodium ion\" 11 22.99 0\n"
      "atom 8 8 Cl \"chloride ion\" 17 35.45 0\n"
      "vdw 1 1.9 0.11\nvdw 2 1.4 0.02\nvdw 3 1.7 0.17\nvdw 4 0.8 0.01\n"
      "vdw 5 1.75 0.15\nvdw 6 0.6 0.01\nvdw 7 1.4 0.05\nvdw 8 2.2 0.1\n"
      "bond 1 2 340.0 1.09\nbond 1 3 320.0 1.43\nbond 3 4 550.0 0.96\nbond 5 6 550.0 0.96\n"
      "charge 1 0.12\ncharge 2 0.04\ncharge 3 -0.62\ncharge 4 0.38\n"
      "charge 5 -0.8\ncharge 6 0.4\ncharge 7 1.0\ncharge 8 -1.0\n";

  // Sets the system up with "SOLVATE <solvate>" and any further key lines.
  void setUpSystem(const std::string& solvate, bool ions, const std::string& extra = "") {
    const int n = ions ? 11 : 9;
    setUpAtoms("    " + std::to_string(n) + "  solvation terms\n" + kMolecules + (ions ? kIons : ""), solvate,
               extra);
  }
  // The methanol alone.
  static std::string methanol() {
    const std::string all = kMolecules;
    std::size_t end = 0;
    for (int line = 0; line < 6; ++line) end = all.find('\n', end) + 1;
    return "     6  methanol\n" + all.substr(0, end);
  }
  // The same with a coordinate file of its own (the parameters above).
  void setUpAtoms(const std::string& xyz, const std::string& solvate, const std::string& extra = "") {
    put("s.xyz", xyz);
    put("s.prm", kPrm);
    put("s.key",
        "PARAMETERS s.prm\nANGLETERM NONE\nTORSIONTERM NONE\nUREYTERM NONE\n"
        "IMPROPTERM NONE\nIMPTORSTERM NONE\n" +
            extra + "SOLVATE " + solvate + "\n");
    openLog();
    getxyz(path("s.xyz"));
    mechanic();
    ASSERT_EQ(msgctl.abort, 0);
  }
};

}  // namespace mdveltor
