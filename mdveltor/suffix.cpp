#include "mdveltor/startup.h"
#include "mdveltor/textutil.h"
#include "platform/recordfile.h"

namespace mdveltor {

void suffix(std::string& name, std::string_view ext) {
  const int n = trimtext(name);
  for (int i = n; i >= 1; --i) {
    char c = name[static_cast<std::size_t>(i - 1)];
    if (c == '.') return;  // it has an extension
    if (c == '/' || c == ':' || c == '~' || c == '\\' || c == ']') break;
  }
  std::string plain = name.substr(0, static_cast<std::size_t>(n));
  if (rec::exists(plain)) return;  // the name is used as given
  name = plain + "." + trimmedCopy(ext);
}

}  // namespace mdveltor
