// The border between the engine and the shell.
//
// The shell enters the engine once, through dynamic(), on its work thread.
// The engine calls back into the shell only through the table below, which
// the shell (or a test) fills with setShellCallbacks() before it calls
// dynamic(). Arguments are passed by reference (as pointers); a text comes
// with its length as a separate value. An entry left null is skipped (a null
// ReportFaultyWorkUnit makes fatal() abort the process instead).
#pragma once

#include <cmath>
#include <cstdint>
#include <string_view>

namespace mdveltor {

struct ShellCallbacks {
  // One line for the core log: the first `length` characters of `text`.
  void (*LogEngineLine)(const char* text, std::int32_t length) = nullptr;
  // The faulty-unit exit taken by fatal(); must not return (it may throw).
  void (*ReportFaultyWorkUnit)() = nullptr;
  // Called at the entry of every statistics call; does nothing in the shell.
  void (*NoOp)(const double* epot, const double* ekin, const double* temp, const double* pres) = nullptr;
  // A frame is finished: "Finished a frame", 16.
  void (*FrameCompleted)(const std::int32_t* frame, const char* text, std::int32_t length) = nullptr;
  // Archive the frame file named by the blank-padded field (60). Returns 1 or 0.
  int (*AddToArc)(const std::int32_t* drawatom, const char* name, std::int32_t length) = nullptr;
  // Append the digest to the closed file named by the field (60). Returns 1 or 0.
  int (*AppendChecksum)(const char* name, std::int32_t length) = nullptr;
  // The exit taken by localFailure(): a file of the run could not be written
  // (a full disk, a directory that has become unwritable). The unit is not at
  // fault, so the shell keeps it and its frames for a later start; the text
  // is the reason. Must not return (it may throw); when null, fatal() is taken.
  void (*ReportLocalFailure)(const char* text, std::int32_t length) = nullptr;
};

// Steps between two saved frames for a time step of dtfs femtoseconds and a
// frame interval of dtdumpps picoseconds: the interval rounded to the nearest
// whole number of steps, half away from zero. The shell counts a unit's frames
// and remaining steps with it and the engine saves its frames with it, so the
// two always agree on the same two values. 0 when the interval is shorter
// than half a step or a value is not a usable positive number; intervals
// beyond the int range give kFrameStepsTooLong.
inline constexpr long long kFrameStepsTooLong = 2147483648LL;
inline long long frameSteps(double dtfs, double dtdumpps) {
  if (!(dtfs > 0.0) || !(dtdumpps > 0.0) || !std::isfinite(dtfs) || !std::isfinite(dtdumpps)) return 0;
  const double steps = dtdumpps / (dtfs * 0.001);
  if (!(steps < 2147483647.5)) return kFrameStepsTooLong;
  return static_cast<long long>(std::floor(steps + 0.5));
}

// Installs the callback table (copied).
void setShellCallbacks(const ShellCallbacks& callbacks);
const ShellCallbacks& shellCallbacks();

// Convenience forms used by engine routines.
void logEngineLine(std::string_view line);

// The engine's single entry: runs the molecular dynamics of one unit.
//   nstep   number of steps
//   dt      time step (femtoseconds)
//   dtdump  frame interval (picoseconds)
//   temp    temperature (kelvin)
//   header  run header, 64 characters and a terminator
//   base    base file name, blank-padded to 60 characters and a terminator
// Returns after the normal end; every hard error ends inside the engine
// through fatal().
void dynamic(int& nstep, double& dt, double& dtdump, double& temp, const char* header, const char* base);

}  // namespace mdveltor
