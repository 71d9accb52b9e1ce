// A named allocation of an object's memory table that lives for one scope:
// the toolkit's temporary work blocks, freed on every way out.
#pragma once

#include <cstdint>

#include "pbq/foundation/memtable.h"

namespace pbq {

template <class T>
class scoped_block {
 public:
  scoped_block(int owner, std::int64_t count, const char* name)
      : owner_(owner), p_(malloc_Z_of<T>(owner, malloc_plain, count, nullptr, name)) {}
  ~scoped_block() { free_Z(owner_, p_); }
  scoped_block(const scoped_block&) = delete;
  scoped_block& operator=(const scoped_block&) = delete;
  T* get() const { return p_; }

 private:
  int owner_;
  T* p_;
};

}  // namespace pbq
