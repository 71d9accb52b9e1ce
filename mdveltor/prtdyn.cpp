// Writing the restart file.
#include <cstdio>
#include <string>

#include "mdveltor/blocks/all.h"
#include "mdveltor/border.h"
#include "mdveltor/dynfile.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/fatal.h"
#include "mdveltor/nblist.h"
#include "mdveltor/readxyz.h"
#include "mdveltor/startup.h"
#include "mdveltor/steputil.h"
#include "platform/recordfile.h"

namespace mdveltor {

namespace {

// 17 significant digits in the 26 (or 25) columns of the layout: enough for
// every double to read back to the same bits.
constexpr int kDigits = 17;

// The whole file is formatted into one buffer, kept between frames, and
// written in one piece: the atom sections are most of the file, and a write
// call (or a record object) per line would cost more than the digits. Each
// frame writes over the last one's text, mostly as long as this one: the
// buffer grows (and is filled) only when the file does.
class DynWriter {
 public:
  explicit DynWriter(std::string& out) : out_(out) {
    // The first frame takes room for the atom sections (and those a resumed
    // run needs) at once rather than growing the text a record at a time.
    const std::size_t atoms = static_cast<std::size_t>(atomxyz.n > 0 ? atomxyz.n : 0);
    out_.reserve(6 * atoms * kRealsLine + 65536);
  }
  void put(const rec::Record& r) {
    for (const std::string& line : r.lines()) title(line);
  }
  void title(std::string_view t) {
    char* p = room(t.size() + 1);
    t.copy(p, t.size());
    p[t.size()] = '\n';
  }
  // (3D26.16)
  void reals(double a, double b, double c) { realsAt(room(kRealsLine), a, b, c); }
  void real(double a, int w = 26) {
    field_.clear();
    rec::putE(field_, a, w, kDigits, 'D');
    title(field_);
  }
  // n records of three values, axis by axis, from an array shaped (3, atom).
  template <class A>
  void atoms(std::string_view t, const A& v) {
    title(t);
    char* p = records(atomxyz.n);
    for (int i = 1; i <= atomxyz.n; ++i, p += kRealsLine) realsAt(p, v(1, i), v(2, i), v(3, i));
  }
  // n records of three values from three arrays by atom.
  template <class X, class Y, class Z>
  void columns(const X& x, const Y& y, const Z& z) {
    char* p = records(atomxyz.n);
    for (int i = 1; i <= atomxyz.n; ++i, p += kRealsLine) realsAt(p, x(i), y(i), z(i));
  }
  // Records of five values each.
  template <class F>
  void fives(int records, F value) {
    for (int r = 1; r <= records; ++r) {
      field_.clear();
      for (int s = 1; s <= 5; ++s) rec::putE(field_, value(s, r), 25, kDigits, 'D');
      title(field_);
    }
  }
  // The text written so far.
  std::string_view text() {
    out_.resize(end_);
    return out_;
  }

 private:
  static constexpr std::size_t kRealsLine = 3 * 26 + 1;
  // The next n characters of the text, to be written over.
  char* room(std::size_t n) {
    if (out_.size() < end_ + n) out_.resize(end_ + n);
    char* p = out_.data() + end_;
    end_ += n;
    return p;
  }
  // Room for n records of three values: the fields are written in place
  // rather than built apart and copied in.
  char* records(int n) { return room(static_cast<std::size_t>(n > 0 ? n : 0) * kRealsLine); }
  static void realsAt(char* p, double a, double b, double c) {
    p = rec::putE(p, a, 26, kDigits, 'D');
    p = rec::putE(p, b, 26, kDigits, 'D');
    p = rec::putE(p, c, 26, kDigits, 'D');
    *p = '\n';
  }
  std::string& out_;
  std::size_t end_ = 0;
  std::string field_;
};

void writeBody(DynWriter& w) {
  w.put(rec::Record().A(mdctl.frameid.view()));
  w.title(" Number of Atoms and Title :");
  w.put(xyzcount());
  w.title(" Periodic Box Dimensions :");
  w.reals(pbcbox.aaxis, pbcbox.baxis, pbcbox.caxis);
  w.reals(pbcbox.alpha, pbcbox.beta, pbcbox.gamma);
  if (ensbl.isobaric != 0 && ensbl.andersenpres != 0) {
    w.title(" Instantaneous Pressure :");
    w.real(ensbl.instpres);
    w.title(" Velocity of Volume :");
    w.real(ensbl.volspeed);
  }
  w.title(" Current Atomic Positions :");
  w.columns(atomxyz.x, atomxyz.y, atomxyz.z);
  w.atoms(" Current Atomic Velocities :", velacc.v);
  w.atoms(" Current Atomic Accelerations :", velacc.a);
  w.atoms(" Previous Atomic Accelerations :", velacc.aold);

  if (mdctl.extend != 0) {
    w.title(" Saved Thermodynamic Averages:");
    for (int k = 1; k <= kStatCount; ++k)
      w.put(rec::Record()
                .A(runsums.statnames(k).view(), 20)
                .D(runsums.sums(k), 25, kDigits)
                .D(runsums.sums2(k), 25, kDigits));
    w.title(" Original Seed, Current Seed, Current Seed2, Iy, Current SeedTable:");
    w.put(rec::Record()
              .I(rngstate.firstseed, 20)
              .I(rngstate.seed1, 20)
              .I(rngstate.seed2, 20)
              .I(rngstate.lastdraw, 20));
    for (int k = 1; k <= kShuffleSize; ++k) w.put(rec::Record().I(rngstate.shuffle(k), 20));
    w.title(" Saved Reassignment Difference:");
    w.real(runsums.reassign, 25);
    w.title(" Total Steps:");
    w.put(rec::Record().I(static_cast<long long>(mdctl.totnstep) + mdctl.currentstep, 15));
  }

  if (fepset.correlate != 0) {
    const int points = corrbuf.points;
    w.title(" Delta t and Total Correlation Points:");
    w.put(rec::Record().I(points, 10).I(corrbuf.samples, 10));
    w.title(" Sums(2) of Correlation Variables :");
    w.fives(1, [](int s, int) { return corrbuf.sum(s); });
    w.fives(1, [](int s, int) { return corrbuf.sum2(s); });
    w.title(" Values of Correlation Variables :");
    w.fives(points, [](int s, int p) { return corrbuf.sample(p, s); });
    const int lags = (points - 1) / 2 + 1;
    w.title(" Product Terms of Correlation Variables :");
    w.fives(lags, [](int s, int k) { return corrbuf.prod(k, s); });
    w.title(" Sum Terms of Correlation Variables :");
    w.fives(lags, [](int s, int k) { return corrbuf.pairsum(k, s); });
  }

  // Resume sections.
  if (sdwork.refreshed != 0) {
    // The frictions are refreshed only every 100 steps: a resumed run takes
    // the ones in use instead of computing them at its first step.
    w.title(kDynFrictionTitle);
    for (int i = 1; i <= atomxyz.n; ++i) w.real(mdctl.fric(i));
  }
  if (nbrlist.built != 0 && nbrbuild.have != 0) {
    // The list is rebuilt only every NEIGHBOR-FREQ steps: a resumed run
    // builds the one in use from the positions it was built from.
    w.title(kDynNeighborTitle);
    w.columns(nbrbuild.x, nbrbuild.y, nbrbuild.z);
  }
  // The unit's statistics so far: without EXTEND a resumed unit still
  // averages over all of its steps.
  w.title(kDynRunSumsTitle);
  for (int k = 1; k <= kStatCount; ++k)
    w.put(rec::Record().D(runsums.sums(k), 25, kDigits).D(runsums.sums2(k), 25, kDigits));
  w.real(runsums.reassign, 25);
  if (fepset.correlate != 0 && corrbuf.bedskip > 0) {
    // The entries of the statistics file's series taken so far.
    const long long taken = (unitPriorSteps() + mdctl.currentstep) / corrbuf.bedskip;
    const int entries = taken > kCorrPoints ? kCorrPoints : static_cast<int>(taken);
    w.title(kDynBedSeriesTitle);
    w.put(rec::Record().I(entries, 10));
    w.fives(entries, [](int s, int i) { return corrbuf.bedseries(i, s); });
  }
  if (rngstate.started != 0) {
    // A resumed run continues the random sequence where this one stands
    // instead of starting it again from RANDOMSEED (a generator not started
    // yet starts from it in both runs alike).
    const Rngstate& g = rngstate;
    w.title(kDynGeneratorTitle);
    w.put(rec::Record().I(g.firstseed, 20).I(g.seed1, 20).I(g.seed2, 20).I(g.lastdraw, 20));
    for (int k = 1; k <= kShuffleSize; k += 4)
      w.put(rec::Record()
                .I(g.shuffle(k), 20)
                .I(g.shuffle(k + 1), 20)
                .I(g.shuffle(k + 2), 20)
                .I(g.shuffle(k + 3), 20));
    w.put(rec::Record().I(g.gausspending, 20).D(g.gaussstored, 26, kDigits));
  }
}

// A restart file that cannot be written (a full disk, an unwritable
// directory) is no fault of the unit: the previous one stays in place and
// the unit resumes from it at a later start.
[[noreturn]] void cannotWrite(const std::string& name) {
  localFailure(" PRTDYN  --  Unable to Write the Restart File " + name);
}

}  // namespace

void prtdyn() {
  const std::string name = fnames.base() + ".dyn";
  const std::string temp = name + ".tmp";
  static std::string buffer;  // work thread only
  DynWriter w(buffer);
  writeBody(w);
  const std::string_view text = w.text();
  const int unit = freeunit();
  // The temporary file is the restart file of an earlier frame (see below),
  // written over in place.
  if (!rec::open(unit, temp, rec::Status::Rewrite)) cannotWrite(temp);
  const bool written = rec::writeText(unit, text);
  const bool closed = rec::close(unit);
  if (!written || !closed) {
    std::remove(temp.c_str());
    cannotWrite(temp);
  }
  // Sealed under the temporary name, then moved over the old file in one
  // step: the restart file on disk is always a complete, signed one. The
  // old one takes the temporary name, where the next frame rewrites it.
  const auto& cb = shellCallbacks();
  if (cb.AppendChecksum != nullptr &&
      cb.AppendChecksum(temp.c_str(), static_cast<std::int32_t>(temp.size())) == 0) {
    std::remove(temp.c_str());
    localFailure(" PRTDYN  --  Unable to Seal the Restart File " + temp);
  }
  if (!rec::moveOver(temp, name)) {
    std::remove(temp.c_str());
    localFailure(" PRTDYN  --  Unable to Replace the Restart File " + name);
  }
}

bool isResumeTitle(std::string_view record) {
  std::size_t n = record.size();
  while (n > 0 && record[n - 1] == ' ') --n;
  record = record.substr(0, n);
  return record == kDynFrictionTitle || record == kDynNeighborTitle || record == kDynGeneratorTitle ||
         record == kDynRunSumsTitle || record == kDynBedSeriesTitle;
}

std::string frameNumberText(int frame) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d", frame < 0 ? 0 : frame);
  return text;
}

}  // namespace mdveltor
