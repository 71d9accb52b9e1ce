// The shell's side of the engine border: the table of routines the engine
// calls back, filled before the shell calls dynamic().
#pragma once

namespace mdveltor {
struct ShellCallbacks;
}

// The shell's callbacks: the core log, the faulty-unit exit, the per-step
// no-op, and the frame, archive and digest routines. The archive and digest
// routines are skipped once an ending has stopped digests, so that nothing
// half-written is left behind when the process ends.
mdveltor::ShellCallbacks ShellCallbackTable();

// Installs ShellCallbackTable() at the border.
void InstallShellCallbacks();
