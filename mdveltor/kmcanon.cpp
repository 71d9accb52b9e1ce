// The multicanonical set-up: the MULTICANONICAL keyword and its
// configuration file (energy window and polynomial, one value per line).
#include <string>

#include "mdveltor/blocks/all.h"
#include "mdveltor/dynamics.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/keyfile.h"
#include "mdveltor/startup.h"
#include "mdveltor/textutil.h"
#include "platform/recordfile.h"
#include "platform/recordfmt.h"

namespace mdveltor {

void kmcanon() {
  forEachKeyLine([](const KeyLine& k) {
    if (!k.is("MULTICANONICAL")) return;
    char name[80];
    int next = k.next;
    gettext(k.record, std::span<char>(name, 80), next);
    initmcanon(std::string_view(name, 80));
  });
}

void initmcanon(std::string_view filename) {
  const std::string name = trimmedCopy(filename);
  // The six values in file order; each is stored as soon as it is read.
  double* const values[6] = {&mcanpar.mcemin, &mcanpar.mcemax, &mcanpar.c0,
                             &mcanpar.c1,     &mcanpar.c2,     &mcanpar.c3};
  bool ok = false;
  if (!name.empty() && rec::exists(name) && !rec::isRegular(name)) {
    // A device or a pipe would be read without end.
    logEmpty();
    logRecord(rec::Record().L(" KMCANON -- Config File is not a Regular File: ").A(name));
  } else if (!name.empty() && rec::exists(name)) {
    const int unit = freeunit();
    if (rec::open(unit, name, rec::Status::Old)) {
      ok = true;
      for (double* v : values) {
        std::string line;
        // A file that ends early is as unreadable as a line without a number.
        if (rec::readLine(unit, line) != rec::ReadStatus::Ok) {
          ok = false;
          break;
        }
        double x = 0.0;
        if (rec::freeRead(line, x).count < 1) {
          ok = false;
          break;
        }
        *v = x;
      }
      rec::close(unit);
    }
  }
  if (!ok) {
    logEmpty();
    logRecord(rec::Record().L(" KMCANON -- Error Reading Config File: ").A(filename));
    logEmpty();
    mcanpar.on = 0;
    return;
  }
  logEmpty();
  logLine(" Using Multicanonical Ensemble Dynamics ");
  logRecord(
      rec::Record().L(" MCEMIN = ").F(mcanpar.mcemin, 24, 16).L(" MCEMAX = ").F(mcanpar.mcemax, 24, 16));
  logEmpty();
  mcanpar.on = 1;
}

}  // namespace mdveltor
