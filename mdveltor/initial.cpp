// initial, promo, final
#include <algorithm>
#include <string>

#include "mdveltor/blocks/all.h"
#include "mdveltor/border.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/fatal.h"
#include "mdveltor/startup.h"
#include "mdveltor/textutil.h"
#include "platform/recordfile.h"

namespace mdveltor {

void initial(std::string_view logname, bool resume) {
  iochan.inunit = 5;
  msgctl.abort = 0;
  msgctl.debug = 0;
  msgctl.verbose = 0;
  fnames.priorframes = 0;
  cellrep.replicas = 0;
  pbcbox.usebounds = 0;
  pbcbox.use_image = 0;
  pbcbox.replicaneeded = 0;
  ensbl.isothermal = 0;
  ensbl.isobaric = 0;
  atomxyz.n = 0;
  molinfo.nmolecules = 0;
  engargs.narg = 0;

  std::string name = trimmedCopy(logname);
  iochan.logunit = freeunit();
  if (!rec::open(iochan.logunit, name, resume ? rec::Status::Append : rec::Status::Replace)) {
    // No log to report into: tell the core log, then take the faulty exit.
    logEngineLine(" INITIAL  --  Unable to Create the Engine Log " + name);
    fatal();
  }
  keytext.nkeylines = 0;
  outctl.coordtype.set("none");
  promo();
}

namespace {

constexpr std::string_view kPackage = "VELTOR  --  Force-Field Molecular Mechanics";
constexpr std::string_view kVersion = "Version 2.53 for Quorvane";
constexpr std::string_view kNotice1 = "Runs one work unit of the Quorvane project,";
constexpr std::string_view kNotice2 = "reading the keyfile, coordinates and force-";
constexpr std::string_view kNotice3 = "field parameters given with the work unit.";
// The shell's core log takes these lines at their fixed lengths.
static_assert(kPackage.size() == 43 && kVersion.size() == 25 && kNotice1.size() == 43 &&
              kNotice2.size() == 43 && kNotice3.size() == 42);

// A line of the box: " ##", the text centred in 74 columns, "##".
std::string boxLine(std::string_view text) {
  const std::size_t inner = 74;
  std::size_t left = text.size() < inner ? (inner - text.size()) / 2 : 0;
  std::string s = " ##";
  s.append(left, ' ');
  s.append(text.substr(0, inner));
  s.append(inner - left - std::min(text.size(), inner), ' ');
  s += "##";
  return s;
}

}  // namespace

void promo() {
  // Five lines to the core log, of 43, 25, 43, 43 and 42 characters.
  for (std::string_view l : {kPackage, kVersion, kNotice1, kNotice2, kNotice3}) logEngineLine(l);

  std::string rule(1, ' ');
  rule.append(78, '#');
  logEmpty();
  logLine(rule);
  logLine(rule);
  logLine(boxLine(""));
  logLine(boxLine(kPackage));
  logLine(boxLine(""));
  logLine(boxLine(kVersion));
  logLine(boxLine(""));
  logLine(boxLine(kNotice1));
  logLine(boxLine(kNotice2));
  logLine(boxLine(kNotice3));
  logLine(boxLine(""));
  logLine(rule);
  logLine(rule);
}

void final() {
  rec::close(iochan.logunit);
  logEngineLine("VELTOR is Exiting following Normal Termination");
}

}  // namespace mdveltor
