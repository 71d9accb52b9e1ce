// The blocks a run passes through after a solve's results and before its
// forces: the descriptor row of the current molecule, the induced surface
// charges, and the qscore hand-over.
//
// Descriptor rows are comma separated: molecule name, solvation energy
// (kcal), sums of absolute and signed charges, surface area, the optional
// equipartition thresholds of the surface potential, the fractions of the
// surface points in the potential bands, the counts and largest shares of
// negative and positive patches, and the optional shape moments. They go to
// standard output or to the descriptor file (created with a legend when the
// header switch is on, appended to otherwise); both a two-decimal and a
// full-precision copy of the last row stay on the calculation object, whole.
#pragma once

#include <string>

#include "pbq/front/run_state.h"

namespace pbq {

// The most thresholds a row carries (those listed on the object).
inline constexpr int descriptor_max_thresholds = 20;
// Thresholds the legend names in words.
inline constexpr int descriptor_named_thresholds = 15;

// The descriptor row of the current molecule (when descriptor_mode is on).
// false when the descriptor file cannot be opened: "Cannot open file %s" and
// "exiting PBQ" are logged, the object's memory table is purged and the run
// must end as a failure.
bool descriptor_block(RunState& rs);
// Induced charges at the dielectric-boundary points of the last solve (when
// solvation_option is on), their energy and total; with surface_charge_on
// the charge assigned to each atom, written to "scrg.pdb" in the working
// directory.
void surface_charge_block(RunState& rs);
// Hands the potential grid, the atoms and the surface point sets to the
// target molecule's qmol row (when qscore_mode is on).
void qscore_block(RunState& rs);
// The three blocks in order, as they follow a solve; false as
// descriptor_block (the later blocks are then not run).
bool after_solve_blocks(RunState& rs);

// Pieces of the descriptor row.

// The charge class of a molecule: trunc(|sum| + 0.5), negative for a negative
// sum, limited to -3 .. 3.
int descriptor_charge_class(float charge_sum);
// The charge-dependent default thresholds of table 1 (accessible surface) or
// 2 (molecular surface) for 2 to 5 thresholds; false (out untouched) for any
// other table or count.
bool default_descriptor_thresholds(int table, int count, int charge_class, float* out);
// The 15-character name column: the file name after its last '/', up to its
// last '.'; padded with blanks, or first 5 characters, "..." and the last 7
// when longer.
std::string descriptor_name_field(const char* file_name);
// The column header line (without line end).
std::string descriptor_header_line(int count, bool patch_columns, bool shape);
// The legend of a descriptor file, from "KALMORA DESCRIPTOR FILE" through
// "DESCRIPTORS:" (its line end included).
std::string descriptor_legend(const RunState& rs, int count);

}  // namespace pbq
