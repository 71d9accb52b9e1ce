// getkey and the keyword-scanning convention
#include <cstring>

#include "mdveltor/blocks/control.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/fatal.h"
#include "mdveltor/keyfile.h"
#include "mdveltor/sizes.h"
#include "mdveltor/startup.h"
#include "mdveltor/textutil.h"
#include "platform/recordfile.h"

namespace mdveltor {

KeyLine parseKeyLine(std::string_view record, int width) {
  KeyLine k;
  k.record.assign(record);
  // The keyword field has a fixed width: gettext pads a short keyword with blanks and cuts a long
  // one, but still moves next past the whole token.
  k.keyword.assign(static_cast<std::size_t>(width), ' ');
  gettext(k.record, std::span<char>(k.keyword.data(), k.keyword.size()), k.next);
  upcase(k.keyword);
  return k;
}

bool KeyLine::is(std::string_view kw) const {
  // The blank after kw makes this a whole-word match: "ECHO" does not match "ECHOES". A kw filling
  // the whole width has no room for that blank and never matches.
  return kw.size() < keyword.size() && keyword.compare(0, kw.size(), kw) == 0 && keyword[kw.size()] == ' ';
}

bool KeyLine::startsWith(std::string_view kw) const {
  return kw.size() <= keyword.size() && keyword.compare(0, kw.size(), kw) == 0;
}

std::string_view KeyLine::rest() const {
  std::string_view r(record);
  // next is 1-based and stands just past the keyword. With next at 5 after "ECHO hi", the rest is
  // " hi", leading blank included. The view points into record, so it must not outlive this
  // KeyLine.
  std::size_t from = static_cast<std::size_t>(next - 1);
  return from < r.size() ? r.substr(from) : std::string_view();
}

// The caller keeps first across calls, so a single empty line precedes the whole group of echoed
// lines.
void echoLine(const KeyLine& line, bool& first) {
  if (first) {
    logEmpty();
    first = false;
  }
  std::string_view rest = line.rest();
  logLine(rest.substr(0, static_cast<std::size_t>(trimtext(rest))));
}

void getkey() {
  // Reset before the search, so that a run without a keyfile sees no lines from an earlier load.
  keytext.nkeylines = 0;
  std::string keyfile = fnames.base() + ".key";
  if (!rec::exists(keyfile)) {
    // The fallback name is looked up in the directory part of the base name, or without a
    // directory when dirlen is 0.
    keyfile = (fnames.dirlen > 0 ? fnames.basename.substr(0, static_cast<std::size_t>(fnames.dirlen))
                                 : std::string()) +
              "veltor.key";
    if (!rec::exists(keyfile)) return;  // no keyfile: every keyword keeps its default
  }
  const int unit = freeunit();
  if (!rec::open(unit, keyfile, rec::Status::Old)) {
    // Present but unreadable: running on defaults would drop the run's settings.
    logMessage(" GETKEY  --  Unable to Open the Keyfile " + keyfile);
    fatal();
  }
  rec::rewind(unit);
  std::string record;
  // A read error ends the loading like the end of the file.
  while (rec::readRecord(unit, kKeyWidth, record) == rec::ReadStatus::Ok) {
    if (trimtext(record) != 0) {
      keytext.nkeylines += 1;
      keytext.keylines(keytext.nkeylines).set(record);
    }
    // Tested after storing, so reaching kMaxKey is already fatal and at most kMaxKey - 1 nonblank
    // lines load.
    if (keytext.nkeylines >= kMaxKey) {
      rec::close(unit);
      logMessage(" GETKEY  --  Keyfile Too Large; Increase MAXKEY");
      fatal();
    }
  }
  rec::close(unit);

  bool first = true;
  forEachKeyLine([&](const KeyLine& k) {
    if (k.is("ECHO")) echoLine(k, first);
  });
}

}  // namespace mdveltor
