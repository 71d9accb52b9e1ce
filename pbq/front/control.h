// The Control record: one PBQ job as the parser leaves it. Every command of
// the text is one record in the array of its section; list.contype and
// list.conpos give (section code, index in that array) in text order.
//
// All arrays and file names are named allocations of the owner's memory
// table ("Control->list.contype", "Control->center", ...) and die with its
// purge or with the owner; the parser never frees them.
#pragma once

#include <cstdint>

#include "pbq/foundation/object.h"

namespace pbq {

// Section codes, the values of list.contype.
namespace section {
inline constexpr int center = 1;
inline constexpr int dielectric_model = 2;
inline constexpr int input = 3;
inline constexpr int output = 4;
inline constexpr int grid = 5;
inline constexpr int boundary = 6;
inline constexpr int physics = 7;
inline constexpr int action = 8;
inline constexpr int flow = 9;
inline constexpr int macro = 10;
}  // namespace section

// Capacities of the text fields, terminator included.
inline constexpr int control_type_length = 40;
inline constexpr int control_label_length = 48;
inline constexpr int control_macro_type_length = 88;

struct control_center {
  char type[control_type_length];
  std::int32_t first_atom;  // 0-based
  std::int32_t last_atom;   // 0-based
  float x, y, z;
};

// For the gaussian exponential model the probe radius holds the charge width
// and the cut-off the interpolation weight.
struct control_epsmodel {
  char model[control_type_length];
  char smoothing[control_type_length];
  float exponential_factor;
  float probe_radius;
  float cutoff;
};

struct control_input {
  char type[control_type_length];
  char format[control_type_length];
  char* fname;  // null when no file was named
};

struct control_output {
  char* fname;  // null when no file was named
  char type[control_type_length];
  char format[control_type_length];
  char access[control_type_length];
};

struct control_grid {
  char type[control_type_length];
  float offset[3];  // fractional
  float spacing;
  float extents[3];
  std::int32_t dimensions[3];
  float buffer_distances[3];
  std::int32_t buffer_points[3];
};

struct control_boundary {
  char type[control_type_length];
  char* fname;
};

struct control_physics {
  char type[control_type_length];
  float interior_dielectric;
  float exterior_dielectric;
  float salt;
  float temperature;
};

// value: convergence of "solve", shift of the translate commands. The
// numbers: iterations and solvation flag of "solve", the rotation of
// "rotate", the three dimensions of "expand map".
struct control_action {
  char type[control_type_length];
  float value;
  std::int32_t first;
  std::int32_t second;
  std::int32_t third;
};

struct control_flow {
  char type[control_type_length];
  char label[control_label_length];
};

struct control_macro {
  char type[control_macro_type_length];
  std::int32_t count;
  std::int32_t mode;
};

struct control_list {
  std::int32_t* contype;
  std::int32_t* conpos;
  std::int32_t num;
};

struct Control {
  control_list list;
  control_center* center;
  std::int32_t center_num;
  control_epsmodel* epsmodel;
  std::int32_t epsmodel_num;
  control_input* input;
  std::int32_t input_num;
  control_output* output;
  std::int32_t output_num;
  control_grid* grid;
  std::int32_t grid_num;
  control_boundary* boundary;
  std::int32_t boundary_num;
  control_physics* physics;
  std::int32_t physics_num;
  // Always holds one record more than action_num.
  control_action* action;
  std::int32_t action_num;
  control_flow* flow;
  std::int32_t flow_num;
  control_macro* macro;
  std::int32_t macro_num;
};

// Parses a PBQ text into `control`.
//   owner  the calculation object: its memory table takes every allocation,
//          its verbosity gates every message;
//   source with length 0 the path of a parameter file, else the text;
//   reset  non-zero clears the Control first (earlier arrays stay in the
//          owner's table), 0 appends behind the commands already there;
//   length 0 reads the file, > 0 that many characters of source, -1 nothing.
// Returns 0 when the file cannot be opened (Control untouched), else 1.
int pbq_read_parameter_file(object_handle owner, const char* source, Control* control, int reset, int length);

}  // namespace pbq
