// The core log logfile_<suffix>.txt. Every shell routine reports through
// LogPrintf: one formatted text of at most 1024 characters per call, in the
// print engine's conversions (see vexa/v3/lib/print.h: "%s" prints only with
// a precision, reals are truncated). With the echo flag the same text also
// goes to standard output.
#pragma once

// Opens the core log for writing, created and truncated. 0, or the file
// layer's code; the core then runs without a log file.
[[nodiscard]] int CoreLogOpen(const char* path);
void CoreLogClose();

void LogPrintf(const char* format, ...);
