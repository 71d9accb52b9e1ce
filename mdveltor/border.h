// The border between the engine and the shell.
//
// The shell enters the engine once, through dynamic(), on its work thread.
// The engine calls back into the shell only through the table below, which
// the shell (or a test) fills with setShellCallbacks() before it calls
// dynamic(). Arguments are passed by reference (as pointers); a text comes
// with its length as a separate value. An entry left null is skipped (a null
// ReportFaultyWorkUnit makes fatal() abort the process instead).
#pragma once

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
};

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
