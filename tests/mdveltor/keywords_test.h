// Keyfile lines for tests of keyword readers.
#pragma once

#include <initializer_list>
#include <string>

#include "engine_test.h"

namespace mdveltor {

inline void setKeys(std::initializer_list<std::string> lines) {
  keytext.nkeylines = 0;
  for (const std::string& l : lines) keytext.keylines(++keytext.nkeylines).set(l);
}

}  // namespace mdveltor
