// The unit's file sets and the text routines at the border with the engine.
//
// File names of one unit are <base> (<dir>wudata_<suffix>) with an extension:
//   work files   <base>.key .xyz .prm   written from the unit's payload
//   frame files  <base>.arc .dyn .bed .chk
//   unit files   <base>.dat, <dir>wuinfo_<suffix>.dat, <base>.err, <base>.log
// Every delete wipes the file with zeros first.
#pragma once

#include <cstdint>
#include <string>

// The engine takes its base name in a field of 60 characters.
inline constexpr int ENGINE_BASE_MAX = 60;
// The engine's run header field.
inline constexpr int RUN_HEADER_LENGTH = 64;

// True when <base> fits the engine's field, so that every name built from it
// is whole.
bool BaseFitsEngine(const char* base);

// <base> (at most its first 63 characters) followed by the extension.
std::string UnitFileName(const char* base, const char* extension);

// Writes a text up to its terminating zero byte. Mode 0 creates only (the
// file must not exist), 1 overwrites, 2 appends. 0, -2 (mode 0 and the file
// exists) or -1.
[[nodiscard]] int WriteLocalFile(const char* path, const char* text, int mode);

// Copies text into field, blank-padded to n characters and terminated at
// position n (field holds n + 1; text and field may be the same). -1, leaving
// the field as it was, when the text is longer than n; else 0.
[[nodiscard]] int PadWithSpaces(const char* text, char* field, int n);

// Wipe and delete one set, every file of it even after a failure; a missing
// file counts as deleted. -1 when a counted file failed (<base>.err does not
// count), else 0. A base too long for whole names deletes nothing (-1).
[[nodiscard]] int DeleteWorkFiles(const char* base);
[[nodiscard]] int DeleteFrameFiles(const char* base);
[[nodiscard]] int DeleteUnitFiles(const char* base);

// <dir>current.xyz at the start of a run: the coordinate text up to its
// DRAW-ATOM-th line feed (less three bytes), with the number of atom lines
// over its first six characters. Failures only warn.
void WriteStartCurrentXyz(const char* path, const char* keyText, uint64_t keySize, const char* xyzText,
                          uint64_t xyzSize);

// The lines current.xyz takes at the start: the number 10 characters after
// the first "DRAW-ATOM" of the keyfile text, else after "FAST-WATER", else
// 100000 (case-sensitive, comments included; only within keySize bytes).
int64_t StartDrawCount(const char* keyText, uint64_t keySize);

// The line appended to the keyfile: "\nparameters <base>.prm\n". Its keyword
// line stays within the keyfile's 80 columns for every base the engine takes.
void BuildParametersLine(const char* base, char* out, int size);

// Callbacks of the engine that live here.
// One core-log line: the first length characters (at most 999) of the text.
void LogEngineLine(const char* text, int32_t length);
// Called at the entry of every per-step statistics call. Nothing happens
// here, except that an ending may hold the work thread (WorkSafePoint).
void NoOp(const double* epot, const double* ekin, const double* temp, const double* pres);
