// The physical and angular constants of the engine, one name each. Names say
// the direction of a conversion: multiply a value in the unit after "Per" to
// get the unit before it (kDegreesPerRadian * angle in radians = degrees).
#pragma once

namespace mdveltor::units {

// Angles.
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr double kFourPi = 12.566370614359172;
inline constexpr double kHalfPi = 1.5707963267948966;
inline constexpr double kOneOverPi = 0.3183098861837907;
inline constexpr double kOneOverSqrtPi = 0.5641895835477563;
inline constexpr double kTwoOverSqrtPi = 1.1283791670955126;
inline constexpr double kDegreesPerRadian = 57.29577951308232;
inline constexpr double kRadiansPerDegree = 0.017453292519943295;
// Force constants given per degree^2 become per radian^2: (pi/180)^2.
inline constexpr double kRadiansPerDegreeSquared = 0.00030461741978670857;

// Electrostatics: the Coulomb constant in kcal angstrom / (mol e^2).
inline constexpr double kCoulomb = 332.05382;

// Thermal energy: the gas constant in kcal / (mol K), and the same in
// amu angstrom^2 / (ps^2 K) for velocities drawn from a temperature.
inline constexpr double kGasConstant = 0.00198717623;
inline constexpr double kGasConstantAmuA2PerPs2 = 0.83143435;

// Mechanics: a force over a mass in kcal / (mol angstrom amu) is this many
// angstrom / ps^2; a kinetic energy in amu angstrom^2 / ps^2 is the inverse
// (1 / 418.4) in kcal / mol.
inline constexpr double kAmuA2PerPs2PerKcalPerMol = 418.4;
inline constexpr double kKcalPerMolPerAmuA2PerPs2 = 0.002390057361376673;

// Pressure: kcal / (mol angstrom^3) to atm, and atm back.
inline constexpr double kAtmPerKcalPerMolPerCubicAngstrom = 68569.5;
inline constexpr double kKcalPerMolPerCubicAngstromPerAtm = 1.4583743501119303e-05;  // 1 / 68569.5

// Density: grams per amu and cm^3 per angstrom^3.
inline constexpr double kGramsPerAmu = 1.660565472360303e-24;
inline constexpr double kCubicCmPerCubicAngstrom = 1.0e-24;
// Molar volume: one cubic angstrom per molecule is this many litres per mole
// (Avogadro's number x 1e-27).
inline constexpr double kLitersPerMolPerCubicAngstrom = 0.0006022045;

}  // namespace mdveltor::units
