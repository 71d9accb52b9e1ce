#include "mdveltor/blocks/control.h"
#include "mdveltor/keyfile.h"
#include "mdveltor/startup.h"
#include "mdveltor/textutil.h"

namespace mdveltor {

namespace {
inline bool isDirMark(char c) { return c == '/' || c == '\\' || c == ']' || c == ':' || c == '~'; }
}  // namespace

void basefile(std::string_view name) {
  fnames.basename.assign(name);
  const int len = trimtext(name);
  // The base name ends before the last "." that follows the last directory mark.
  int cut = len;
  for (int i = 1; i <= len; ++i) {
    if (name[i - 1] == '.')
      cut = i - 1;
    else if (isDirMark(name[i - 1]))
      cut = len;
  }
  fnames.baselen = cut < len ? cut : len;
  // The directory part ends at the last directory mark (or ".") of the base.
  fnames.dirlen = 0;
  for (int i = fnames.baselen; i >= 1; --i) {
    if (isDirMark(name[i - 1]) || name[i - 1] == '.') {
      fnames.dirlen = i;
      break;
    }
  }
  getkey();
  control();
}

}  // namespace mdveltor
