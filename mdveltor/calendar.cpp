/*
 * Reads the system clock once, so all six returned fields describe the same local second.
 */
#include <ctime>

#include "mdveltor/numeric.h"

namespace mdveltor {

void calendar(int& year, int& month, int& day, int& hour, int& minute, int& second) {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  hour = t.tm_hour;
  minute = t.tm_min;
  second = t.tm_sec;
  month = t.tm_mon + 1;
  day = t.tm_mday;
  // A tm_year of 105 means 2005 and is returned as 5.
  year = (t.tm_year + 1900) % 100;
}

}  // namespace mdveltor
