// The shell's side of the engine border: the table of routines the engine
// calls back, filled before the shell calls dynamic().
#pragma once

namespace mdveltor {
struct ShellCallbacks;
}

// The shell's callbacks: the core log, the faulty-unit exit, the per-step
// no-op (a safe point where an ending may hold the work thread), and the
// frame, archive and digest routines.
mdveltor::ShellCallbacks ShellCallbackTable();

// Installs ShellCallbackTable() at the border.
void InstallShellCallbacks();
