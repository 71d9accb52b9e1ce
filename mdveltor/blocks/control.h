// Run control blocks: the keyfile, the report and output switches, the log
// unit and the file names.
#pragma once

#include <string>

#include "mdveltor/blocks/registry.h"
#include "mdveltor/fixed.h"
#include "mdveltor/sizes.h"

namespace mdveltor {

// The keyfile's non-blank lines in file order, cut or blank-padded to 80 columns.
struct Keytext {
  int nkeylines;  // lines held, 0..3999
  Arr1<FText<kKeyWidth>, kMaxKey> keylines;
};
MDV_BLOCK(Keytext, keytext);

// Run-report switches (0 off, 1 on).
struct Msgctl {
  int digits;  // decimals of coordinate output, default 4
  int verbose;
  int debug;
  int exitpause;  // read by nothing
  int abort;      // raised when a parameter is missing
};
MDV_BLOCK(Msgctl, msgctl);

// Output switches.
struct Outctl {
  int archive;         // saved frames go to the archive
  int binary;          // read by nothing
  int noversion;       // version() keeps names as given
  int overwrite;       // read by nothing
  int savecycle;       // read by nothing
  FText<9> coordtype;  // "none" or "cartesian"
};
MDV_BLOCK(Outctl, outctl);

// File units of the engine log and of the (never read) input stream.
struct Iochan {
  int logunit;
  int inunit;
};
MDV_BLOCK(Iochan, iochan);

// The engine's argument list: the engine is given none.
struct Engargs {
  int narg;
};
MDV_BLOCK(Engargs, engargs);

// The run's file names. The name is held whole: the first baselen characters
// of basename are the base from which <base>.key, .prm, .dyn ... are formed.
struct Fnames {
  int priorframes;  // frames saved by earlier runs of the unit
  int dirlen;       // length of the directory part, 0 when none
  int baselen;      // length of the base name within basename
  std::string basename;
  std::string base() const { return basename.substr(0, static_cast<std::size_t>(baselen)); }
};
inline Fnames fnames;
inline const bool fnames_registered_ = registerBlock([] {
  fnames.priorframes = 0;
  fnames.dirlen = 0;
  fnames.baselen = 0;
  fnames.basename.clear();
});

}  // namespace mdveltor
