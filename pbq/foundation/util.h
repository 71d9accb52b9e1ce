// Small numeric and text utilities shared across the toolkit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace pbq {

// Sorts keys[lo..hi] (inclusive) ascending; every swap of two keys swaps the
// companions at the same positions.
void quicksort_int_pair(int* keys, int* companions, int lo, int hi);
void quicksort_float_pair(float* keys, int* companions, int lo, int hi);

void grid_index_to_ijk(int n, int nx, int ny, int* i, int* j, int* k, int print_flag);
// Nearest integer, halves away from zero (saturates at the int range).
int round_nearest(float x);
// Table of n*n + 1 ints: a named allocation "isqrt" of owner, or a tracked
// block when owner is 0. Mode 0: floor(sqrt(m)); mode 1: nearest integer.
int* make_isqrt_table(std::int32_t owner, int n, int mode);

int is_letter(int c);
void to_lower_string(char* text);
void to_upper_string(char* text);
float exp_float(float x);
int is_near_zero(float x);
// 1-based position of pattern in text, 0 if none.
int find_substring(const char* pattern, const char* text);
void fill_ints(int* array, int value, int count);
int quaternion_to_matrix(int normalise, float q0, float q1, float q2, float q3, float* row0, float* row1,
                         float* row2);
void zero_bytes(void* pointer, std::size_t n);

inline constexpr int read_line_limit = 200;
// Reads one line (ended by LF, CR or CR LF) into buffer (at least 201 bytes),
// without its end characters; a longer line keeps its first 200 characters
// and the rest is dropped. Returns 1 when a line was read, 0 at end of file.
int read_line(char* buffer, std::FILE* stream);
int read_line(std::string& line, std::FILE* stream);

// Inserts at the 0-based position the prefix (may be null) and the decimal
// digits of |number|; the text must have room for them.
void insert_number_in_string(int position, const char* prefix, int number, char* text);
void insert_number_in_string(std::size_t position, const char* prefix, int number, std::string& text);

}  // namespace pbq
