// The toolkit's units and constants, one name each. Energies are in kT,
// lengths in angstrom, charges in elementary charges. Some routines were
// tuned with a shorter pi; each keeps the one it uses so results stay as they
// are.
#pragma once

namespace pbq {

// Coulomb constant in kT angstrom / e^2: q1 q2 / r in these units times this
// is an energy in kT.
inline constexpr float coulomb_kt_angstrom = 560.73706f;
// Source factor of the finite-difference equation, 4 pi x 560.73706 (in
// single and in double precision, as the solvers take it).
inline constexpr float source_factor = 7046.43f;
inline constexpr double source_factor_d = 7046.43;
// Debye length in angstrom is this over the square root of the ionic strength.
inline constexpr float debye_factor = 3.047f;

// Pi: full double precision, the nearest float, pi to eight digits as a
// double, and the five-decimal pi of the dot weights and volume bounds.
inline constexpr double pi = 3.141592653589793;
inline constexpr float pi_f = 3.1415927f;
inline constexpr double pi_eight_digits = 3.1415927;
inline constexpr float pi_five_decimals_f = 3.14159f;
inline constexpr float three_over_pi_f = 0.9549296586f;

}  // namespace pbq
