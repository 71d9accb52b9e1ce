// The probe's structure stages: the coordinate file, then the topology,
// active atoms, box, cut-offs, restraints and molecules built from it, with
// the summary values of what they built.
#pragma once

#include <string>

namespace probe {

// Reads <base>.xyz (the keyfile is already loaded).
void coordinates(const std::string& base);
// The structure set-up in the order the engine runs it, masses all 1.0
// until parameters are assigned.
void structure(const std::string& base);

// Summary values.
std::string atoms();
std::string bonds();
std::string angles();
std::string torsions();
std::string rings3();
std::string rings4();
std::string rings5();
std::string rings6();
std::string molecules();
std::string totalmass();
std::string n13();  // sum of the 1-3 partner counts
std::string n14();
std::string active();
std::string box();  // none, orthogonal, monoclinic, triclinic or octahedron
std::string volume();
std::string vdwcut();
std::string chgcut();
std::string vdwtaper();
std::string chgtaper();

}  // namespace probe
