// Reading the restart file back.
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mdveltor/blocks/all.h"
#include "mdveltor/dynfile.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/fatal.h"
#include "mdveltor/nblist.h"
#include "mdveltor/steputil.h"
#include "mdveltor/textutil.h"
#include "mdveltor/unitcell.h"
#include "platform/recordfile.h"
#include "platform/recordfmt.h"

namespace mdveltor {

namespace {

constexpr int kWidth = 130;  // columns of a record as it is read

// The text records of the restart file: the shell's 32-byte digest after the
// last line (20 digest bytes and 12 zero bytes) is not part of them.
class DynText {
 public:
  // The whole file is taken into memory and split into lines at once, so the later reads only step
  // through lines_. If the file cannot be opened by name, the records come through the unit
  // instead.
  explicit DynText(int unit) {
    std::string bytes;
    const std::string name = rec::fileName(unit);
    // Binary mode keeps carriage returns and zero bytes as they stand, so the digest test below
    // counts from the true end of the file.
    std::ifstream f(name, std::ios::binary);
    if (f) {
      std::stringstream ss;
      ss << f.rdbuf();
      bytes = ss.str();
    } else {
      // Each record gets its line feed back, so the splitting below serves both sources.
      std::string line;
      while (rec::readLine(unit, line) == rec::ReadStatus::Ok) bytes += line + "\n";
    }
    std::size_t end = bytes.size();
    // The digest is cut off only when a line feed stands right before the last 32 bytes and the
    // last 12 of them are zero. A file of 1032 bytes with its line feed at offset 999 thus ends at
    // 1000.
    if (end >= 33 && bytes[end - 33] == '\n' && bytes.compare(end - 12, 12, std::string(12, '\0')) == 0)
      end -= 32;
    std::size_t pos = 0;
    while (pos < end) {
      std::size_t lf = bytes.find('\n', pos);
      // A last line without a line feed runs to the end of the text. One that has it leaves pos at
      // end, so no empty record is added.
      if (lf == std::string::npos || lf > end) lf = end;
      std::string line = bytes.substr(pos, lf - pos);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines_.push_back(std::move(line));
      pos = lf + 1;
    }
  }
  bool atEnd() const { return next_ >= lines_.size(); }
  // The next record, cut or padded to `width` columns; false at the end.
  bool next(std::string& record, int width = kWidth) {
    if (atEnd()) return false;
    record = lines_[next_++];
    // Padding lets callers take fixed columns from a short line; anything past width is dropped.
    record.resize(static_cast<std::size_t>(width), ' ');
    return true;
  }
  // The next record opens a resume section (or the text has ended).
  bool atResume() const { return atEnd() || isResumeTitle(lines_[next_]); }

 private:
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
};

// The index is whatever the caller counts by: an atom, a table entry or a record, and 0 for titles
// and single records.
[[noreturn]] void badRecord(int index) {
  logRecord(rec::Record().br().L(" READDYN  --  Error in Dynamics Restart File at Atom").I(index, 6));
  fatal();
}

[[noreturn]] void badGenerator() {
  logMessage(" READDYN  --  Random Number Generator State out of Range in the Restart File");
  fatal();
}

// Reads the values of one record; any failure ends the run.
template <class... T>
void values(DynText& t, int index, T&... v) {
  // Each call uses up one whole record, so calls must follow the order of the records in the file.
  std::string r;
  if (!t.next(r) || !rec::freeRead(r, v...).complete()) badRecord(index);
}

// Steps over a title record without comparing its text; only a missing record is an error.
void skip(DynText& t, int index) {
  std::string r;
  if (!t.next(r)) badRecord(index);
}

template <class A>
void atoms(DynText& t, A& v) {
  skip(t, 0);
  for (int i = 1; i <= atomxyz.n; ++i) values(t, i, v(1, i), v(2, i), v(3, i));
}

template <class F>
void fives(DynText& t, int records, F target) {
  for (int r = 1; r <= records; ++r) {
    // The target is called as (slot, record), both from 1, and returns a reference. A record with
    // fewer than five values ends the run before any of them is stored.
    double x[5] = {};
    values(t, r, x[0], x[1], x[2], x[3], x[4]);
    for (int s = 1; s <= 5; ++s) target(s, r) = x[s - 1];
  }
}

// The generator's state words: each within its sequence's range, so the
// table selector drawn from them stays inside the shuffle table.
void readGenerator(DynText& t) {
  Rngstate& g = rngstate;
  int firstseed = 0, seed1 = 0, seed2 = 0, lastdraw = 0;
  values(t, 0, firstseed, seed1, seed2, lastdraw);
  // Both ends are excluded: 0 and the modulus itself are refused.
  auto inRange = [](int v, int modulus) { return v >= 1 && v <= modulus - 1; };
  if (firstseed < 1 || !inRange(seed1, kRanModulus1) || !inRange(seed2, kRanModulus2) ||
      !inRange(lastdraw, kRanModulus1))
    badGenerator();
  int table[kShuffleSize] = {};
  // Four entries a record, so kShuffleSize must be a multiple of 4 or the last read would pass the
  // end of table. An error names the first entry of its record: 1, 5, 9 and so on.
  for (int k = 0; k < kShuffleSize; k += 4) {
    values(t, k + 1, table[k], table[k + 1], table[k + 2], table[k + 3]);
    for (int j = k; j < k + 4; ++j)
      if (!inRange(table[j], kRanModulus1)) badGenerator();
  }
  int pending = 0;
  double stored = 0.0;
  values(t, 0, pending, stored);
  if ((pending != 0 && pending != 1) || !std::isfinite(stored)) badGenerator();
  // Nothing is copied to the shared state until every value has passed its check.
  g.firstseed = firstseed;
  g.seed1 = seed1;
  g.seed2 = seed2;
  g.lastdraw = lastdraw;
  for (int k = 1; k <= kShuffleSize; ++k) g.shuffle(k) = table[k - 1];
  g.gausspending = pending;
  g.gaussstored = stored;
  g.started = 1;
}

void readResume(DynText& t) {
  std::string r;
  while (t.next(r)) {
    // Sections may come in any order or be absent. Records under an unknown title are passed over
    // one by one until the next known one.
    if (!isResumeTitle(r)) continue;
    const std::string title = trimmedCopy(r);
    if (title == kDynFrictionTitle) {
      for (int i = 1; i <= atomxyz.n; ++i) values(t, i, mdctl.fric(i));
      sdwork.refreshed = 1;
    } else if (title == kDynNeighborTitle) {
      for (int i = 1; i <= atomxyz.n; ++i) values(t, i, nbrbuild.x(i), nbrbuild.y(i), nbrbuild.z(i));
      nbrbuild.have = 1;
    } else if (title == kDynGeneratorTitle) {
      readGenerator(t);
    } else if (title == kDynRunSumsTitle) {
      for (int k = 1; k <= kStatCount; ++k) values(t, k, runsums.sums(k), runsums.sums2(k));
      values(t, 0, runsums.reassign);
      runsums.restored = 1;
    } else if (title == kDynBedSeriesTitle) {
      int entries = 0;
      values(t, 0, entries);
      // The count is checked before it serves as an index limit; 0 is valid and reads no records.
      if (entries < 0 || entries > kCorrPoints) badRecord(0);
      fives(t, entries, [](int s, int i) -> double& { return corrbuf.bedseries(i, s); });
    }
  }
}

}  // namespace

void readdyn(int unit) {
  rngstate.extendmissing = 0;
  DynText t(unit);
  std::string r;
  // A width of 64 guarantees that columns 61 to 64, read next, exist even on a short title line.
  if (!t.next(r, 64)) badRecord(0);
  fnames.priorframes = number(std::string_view(r).substr(60, 4));

  skip(t, 0);
  int count = 0;
  values(t, 0, count);
  // The atom loops below run to atomxyz.n, so another count would put every later record out of
  // step.
  if (count != atomxyz.n) {
    logMessage(" READDYN  --  Restart File has Incorrect Number of Atoms");
    fatal();
  }

  skip(t, 0);
  values(t, 0, pbcbox.aaxis, pbcbox.baxis, pbcbox.caxis);
  ensbl.volume = pbcbox.aaxis * pbcbox.baxis * pbcbox.caxis;
  // An octahedral cell fills half of its enclosing box: edges of 40 give 64000, halved to 32000.
  if (pbcbox.octahedron != 0) ensbl.volume *= 0.5;
  values(t, 0, pbcbox.alpha, pbcbox.beta, pbcbox.gamma);
  // The half lengths, lattice terms and volume follow the restored box.
  lattice();

  // Whether these records are expected depends on the settings, not on their titles, so the
  // settings must agree with the file's layout.
  if (ensbl.isobaric != 0 && ensbl.andersenpres != 0) {
    skip(t, 0);
    values(t, 0, ensbl.instpres);
    skip(t, 0);
    values(t, 0, ensbl.volspeed);
  }

  skip(t, 0);
  for (int i = 1; i <= atomxyz.n; ++i) values(t, i, atomxyz.x(i), atomxyz.y(i), atomxyz.z(i));
  atoms(t, velacc.v);
  atoms(t, velacc.a);
  atoms(t, velacc.aold);

  bool tailMissing = false;
  if (mdctl.extend != 0) {
    // Looking ahead uses up no record, so readResume still finds the section title at which this
    // part was missed.
    if (t.atResume()) {
      logMessage(" READDYN  -- No EXTEND data noted, simulation will restart extending data");
      rngstate.extendmissing = 1;
      tailMissing = true;
    } else {
      skip(t, 0);
      for (int k = 1; k <= kStatCount; ++k) {
        if (!t.next(r)) badRecord(k);
        // Columns 1 to 20 hold the name and the two sums follow, so the number scan starts after
        // the name.
        runsums.savednames(k).set(std::string_view(r).substr(0, 20));
        if (!rec::freeRead(std::string_view(r).substr(20), runsums.sums(k), runsums.sums2(k)).complete())
          badRecord(k);
      }
      skip(t, 0);
      values(t, 0, rngstate.firstseed, rngstate.seed1, rngstate.seed2, rngstate.lastdraw);
      for (int k = 1; k <= kShuffleSize; ++k) values(t, k, rngstate.shuffle(k));
      skip(t, 0);
      values(t, 0, runsums.reassign);
      skip(t, 0);
      // The correlation check below needs this total, so the EXTEND part has to be read first.
      values(t, 0, mdctl.totnstep);
    }
  }

  if (fepset.correlate != 0) {
    if (tailMissing || t.atResume()) {
      logMessage(" READDYN  -- No correlation data noted, simulation will restart correlation data");
    } else {
      skip(t, 0);
      int points = 0, samples = 0;
      values(t, 0, points, samples);
      if (points < 0 || points > kCorrPoints || samples < 0) badRecord(0);
      // Samples are taken on every fifth global step: the unit's earlier
      // processes took those after the earlier runs' steps up to the total.
      const long long earlier = mdctl.totnstep - unitPriorSteps();
      // Whole-number division counts the multiples of five: with a total of 1003 and 498 earlier
      // steps, 200 - 99 = 101 samples must be present. Without EXTEND the total does not come from
      // this file, so the test is left out.
      if (mdctl.extend != 0 && (earlier < 0 || samples != mdctl.totnstep / 5 - earlier / 5)) {
        logMessage(" READDYN  --  Old correlation data not compatible with current data");
        fatal();
      }
      corrbuf.points = points;
      corrbuf.samples = samples;
      skip(t, 0);
      fives(t, 1, [](int s, int) -> double& { return corrbuf.sum(s); });
      fives(t, 1, [](int s, int) -> double& { return corrbuf.sum2(s); });
      skip(t, 0);
      // The record number is the first index of the sample and the slot the second, so the lambda
      // swaps them.
      fives(t, points, [](int s, int p) -> double& { return corrbuf.sample(p, s); });
      // Five points give 3 lags and one point gives 1. With no points, -1 / 2 is cut to 0, so one
      // lag record is still read.
      const int lags = (points - 1) / 2 + 1;
      skip(t, 0);
      fives(t, lags, [](int s, int k) -> double& { return corrbuf.prod(k, s); });
      skip(t, 0);
      fives(t, lags, [](int s, int k) -> double& { return corrbuf.pairsum(k, s); });
    }
  }

  // Read last, so resume sections replace generator values and run sums taken from the EXTEND
  // part.
  readResume(t);
}

}  // namespace mdveltor
