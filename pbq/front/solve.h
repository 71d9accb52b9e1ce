// The finite-difference Poisson-Boltzmann solve of a run: what follows
// every action command, and for "solve" the set-up (grid, level hierarchy,
// dielectric maps, charges, ionic map, boundary potentials), the multigrid
// iteration, the energies, the result lists and files, and the forces.
//
// Everything works on the run state of one call of the runner. Failures that
// make a solve impossible (a grid that cannot be set up, a dielectric or a
// spacing that is not positive, a charge list that cannot be copied, an
// energy that is not a number) log a message and throw ToolkitExit; a failed
// solve appends nothing to the result lists.
#pragma once

#include "pbq/front/control.h"
#include "pbq/front/run_state.h"

namespace pbq {

// Where the command loop goes after an action.
enum class action_outcome {
  next_command,  // go on with the next command
  descriptors,   // a descriptor run without charges: go to the descriptors
  end_run,       // no charges: leave the run with 0, nothing purged
  failed,        // the descriptor output could not be opened, or a solve was
                 // refused (forces with a sphere dielectric model): leave the
                 // run with 0 (the object's table is already purged)
};

// The step after every action command other than "exit": the charge
// summary, the default gaussian parameters, and the solve when the action's
// text begins with "solve". After the solve's results the descriptor,
// surface-charge and qscore blocks run (descriptors.h), then the forces; a
// descriptor run without charges runs its descriptor block at once.
action_outcome after_action(RunState& rs, const control_action& action);

// The pieces of the solve, in the order after_action runs them.
void solve_setup(RunState& rs, const control_action& action);
void solve_iterate(RunState& rs);
void solve_results(RunState& rs);
void solve_forces(RunState& rs);

// Watches the energy changes of an iteration, one per iteration: those of a
// converging multigrid shrink from one iteration to the next. Changes well
// above the energy's rounding (1e-5 of it) that grow three times in a row,
// or that reach a thousand times the smallest change seen, or a change or
// energy that is not a number, mean the iteration runs away.
struct runaway_monitor {
  bool diverges(float change, float energy);
  int count = 0, growing = 0;
  float previous = 0.0f, smallest = 0.0f;
};

// The coarse levels' dielectric maps, boundary lists and diagonals from the
// finest level's maps, by the coarsening rule of coarsen_dielectric_maps:
// 1 averages the two fine faces along each grid line, 3 averages the fine
// faces through each coarse face (the lines across it weighted 1/4, 1/2,
// 1/4), which keeps the V-cycle convergent on sharp maps where the plain
// coarse faces let it run away.
void build_coarse_maps(RunState& rs, int rule);

// The default gaussian parameter A for the ratio epsout / epsin, or the
// given previous value when the ratio has no rule (below 1, other than 0.5).
float default_gaussian_a(float ratio, float previous);

// The ionic factor of the scaled equation for a salt concentration at
// spacing h: the Debye screening kappa^2 = salt / 3.047^2 times h^2 / 6, the
// h^2 eps_out / D of the equation at a solvent point (D = 6 eps_out).
float ionic_relaxation_factor(float ionic_factor, float salt, float h);

}  // namespace pbq
