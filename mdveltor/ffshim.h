// TEMPORARY stand-ins for the engine's text tools and fatal end until the
// keyfile and start-up routines are merged in; then these forward to them.
#pragma once

#include <string>
#include <string_view>

namespace mdveltor {

std::string shimGettext(std::string_view text, int& next, int width);
std::string shimGetword(std::string_view text, int& next, int width);
std::string shimGetstring(std::string_view text, int& next, int width);
int shimGetnumb(std::string_view text, int& next);
std::string shimNumeral3(int c);
[[noreturn]] void fatal();
int freeunit();
// suffix(name, ext) then version(name, "old").
std::string shimSuffixVersionOld(std::string name, std::string_view ext);

}  // namespace mdveltor
