// Fixed capacities of the engine. Every shared block is sized by these.
#pragma once

namespace mdveltor {

inline constexpr int kMaxAtom = 30000;          // atoms of a system
inline constexpr int kMaxKey = 4000;            // keyfile lines held (the last one is the overflow mark)
inline constexpr int kKeyWidth = 80;            // columns of a keyfile or parameter-file record
inline constexpr int kMaxVal = 5;               // attached atoms per atom
inline constexpr int kMaxN13 = 20;              // 1-3 partners per atom
inline constexpr int kMaxN14 = 80;              // 1-4 partners per atom
inline constexpr int kMaxN1314Atom = kMaxAtom;  // atoms that get 1-3 and 1-4 partner lists: all
inline constexpr int kMaxAtomAngles = 10;       // angles centred on one atom
inline constexpr int kMaxBond = 30800;          // bonds
inline constexpr int kMaxAngle = 34000;         // angles (and Urey-Bradley terms)
inline constexpr int kMaxTors = 12000;          // torsions, impropers, improper torsions
inline constexpr int kMaxRing3 = 10000;         // three-membered rings
inline constexpr int kMaxRing = 1000;           // rings of 4, 5 and 6 atoms
inline constexpr int kMaxType = 1000;           // atom types
inline constexpr int kMaxClass = 500;           // atom classes
inline constexpr int kMaxBio = 1000;            // biotypes
inline constexpr int kMaxVdwPr = 200;           // special vdW pairs and hydrogen-bond pairs
inline constexpr int kMaxBondPrm = 500;         // general bond table (and electronegativity table)
inline constexpr int kMaxBondRingPrm = 100;     // 5-, 4- and 3-ring bond tables
inline constexpr int kMaxAnglePrm = 1000;       // general angle table
inline constexpr int kMaxAngle5Prm = 200;       // 5-ring angle table
inline constexpr int kMaxAngleRingPrm = 100;    // 4- and 3-ring angle tables, Fourier table
inline constexpr int kMaxUreyPrm = 200;
inline constexpr int kMaxImprPrm = 200;
inline constexpr int kMaxItorPrm = 200;
inline constexpr int kMaxTorsPrm = 2000;  // general torsion table
inline constexpr int kMaxTors5Prm = 300;
inline constexpr int kMaxTors4Prm = 100;
inline constexpr int kMaxGroup = 10000;   // atom groups
inline constexpr int kMaxCell = 100;      // replicated box copies
inline constexpr int kMaxUnit = 99;       // highest file unit
inline constexpr int kMaxInv = 100;       // order of an invertible matrix
inline constexpr int kMaxVersion = 9999;  // highest file version name_N
inline constexpr int kTermCount = 24;     // potential-energy term switches
inline constexpr int kLambdaCount = 12;   // lambda values of the free-energy set-up

}  // namespace mdveltor
