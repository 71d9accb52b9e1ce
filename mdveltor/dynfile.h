// The restart file <base>.dyn, the frame files and the coordinate dump.
//
// The restart file holds the frame identifier, the box, the positions,
// velocities and both sets of accelerations, then, as the run's settings ask
// for them, the piston's pressure and volume velocity, the saved statistics
// with the generator state (EXTEND) and the correlation series (CORRELATE).
// Reals are written with 17 significant digits, so a resumed run continues
// from bit-identical state. After these come the resume sections: state a
// resumed run needs to continue exactly as the uninterrupted run would
// (the stochastic frictions, the positions the free-energy neighbour list
// was built from, the random-number generator's state with the pending normal
// deviate, so that a resumed run draws what the uninterrupted run would have
// drawn, with or without EXTEND; the run sums and the reassignment
// difference, so that a unit's statistics cover all its steps without EXTEND
// too; the correlation series of the statistics file). Each is a title
// record followed by its values; a reader that finds none of them carries
// on without.
#pragma once

#include <string>
#include <string_view>

namespace mdveltor {

// Rewrites <base>.dyn: written under <base>.dyn.tmp, sealed by the shell's
// digest (AppendChecksum), then renamed into place, so a valid restart file
// exists at every moment. A file that cannot be written ends the run.
void prtdyn();
// Restores the run from the restart file open on the unit (rewound).
void readdyn(int unit);

// One frame: the frame identifier, then the coordinate file's layout;
// false when a record could not be written.
bool prtxyz(int unit);

// The text of a frame number: at least four digits, zero-padded.
std::string frameNumberText(int frame);

// Titles of the resume sections, in the order written.
inline constexpr std::string_view kDynFrictionTitle = " Stochastic Friction of Each Atom :";
inline constexpr std::string_view kDynNeighborTitle = " Neighbor List Build Positions :";
inline constexpr std::string_view kDynGeneratorTitle = " Random Number Generator State :";
inline constexpr std::string_view kDynRunSumsTitle = " Run Sums and Reassignment Difference :";
inline constexpr std::string_view kDynBedSeriesTitle = " Statistics File Correlation Series :";
// True for a record that opens one of the resume sections.
bool isResumeTitle(std::string_view record);

}  // namespace mdveltor
