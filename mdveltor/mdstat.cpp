// Run statistics: per-step lines, period and final averages, the
// correlation series and their analysis, the frame identifier and the
// statistics file <base>.bed.
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "mdveltor/blocks/all.h"
#include "mdveltor/border.h"
#include "mdveltor/dynamics.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/fatal.h"
#include "mdveltor/startup.h"
#include "mdveltor/steputil.h"
#include "mdveltor/textutil.h"
#include "mdveltor/units.h"
#include "platform/recordfile.h"
#include "platform/recordfmt.h"

namespace mdveltor {

namespace {

constexpr int kCorrEvery = 5;  // steps between correlation samples
// Thresholds of the correlation-time integral, in single precision.
constexpr double kCorrCut = static_cast<double>(0.1f);
constexpr double kTailStep = static_cast<double>(0.05f);

enum Quantity : int {
  kQCons = 1,
  kQTotal,
  kQPot,
  kQKin,
  kQInter,
  kQTemp,
  kQDhdlC,
  kQDhdlV,
  kQHlam,
  kQExpMinus,
  kQExpPlus,
  kQPres,
  kQDensity,
  kQVolume
};

// The working state of the statistics, kept between steps.
struct Statwork {
  Arr1<double, kStatCount> psum, psum2;  // period sums
  Arr1<double, kStatCount> rsum, rsum2;  // run sums
  Arr1<double, kStatCount> value;        // the quantities of the current step
  Arr1<int, kStatCount> collected;       // collected in this run
  int bedfull;                           // the statistics-file series overflow was logged
};
MDV_BLOCK(Statwork, statwork);

struct Label {
  std::string_view log;  // label of the log report
  int logpad;            // blanks after it
  std::string_view bed;  // label of the statistics file
  int bedpad;
};

constexpr std::array<Label, kStatCount> kLabels = {{
    {" Total E(conserved)", 2, "Total_E(cons)", 7},
    {" Total Energy", 8, "Total_Energy", 8},
    {" Potential Energy", 4, "Potential_Energy", 4},
    {" Kinetic Energy", 6, "Kinetic_Energy", 6},
    {" Intermolecular", 6, "Intermolecular", 6},
    {" Temperature", 9, "Temperature", 9},
    {" dH/d(l)(c)", 10, "dH_d(l)(c)", 10},
    {" dH/d(l)(v)", 10, "dH_d(l)(vdw)", 8},
    {" H(lambda)", 11, "H(lambda)", 11},
    {" Exp(-H(L-dL)/kt)", 4, "Exp(-H(L-dL)_kt)", 4},
    {" Exp(-H(L+dL)/kt)", 4, "Exp(-H(L+dL)_kt)", 4},
    {" Pressure", 12, "Pressure", 12},
    {" Density", 13, "Density", 13},
    {" Volume", 14, "Volume", 14},
}};

const Label& label(int q) { return kLabels[static_cast<std::size_t>(q - 1)]; }

bool intermolecular() { return molinfo.nmolecules != 1 && molinfo.nmolecules != atomxyz.n; }

// Which quantities this run collects.
void markCollected() {
  Statwork& w = statwork;
  for (int q = 1; q <= kStatCount; ++q) w.collected(q) = 0;
  for (int q : {kQCons, kQTotal, kQPot, kQKin, kQTemp}) w.collected(q) = 1;
  if (intermolecular()) w.collected(kQInter) = 1;
  if (fepset.fepmode != 0)
    for (int q = kQDhdlC; q <= kQExpPlus; ++q) w.collected(q) = 1;
  if (ensbl.isobaric != 0)
    for (int q = kQPres; q <= kQVolume; ++q) w.collected(q) = 1;
}

// The volume does not move: a piston of infinite mass (PISTON-MASS 0). The
// weak-coupling barostat takes no piston mass and moves the box whatever it
// is set to.
bool volumeFixed() { return ensbl.fixedvolume != 0 && ensbl.andersenpres != 0; }

// Average and deviation over `count` steps; no deviation for the volume
// terms of a fixed volume.
void averageOf(int q, double sum, double sum2, double count, double& a, double& d) {
  a = count > 0.0 ? sum / count : 0.0;
  const double var = count > 0.0 ? sum2 / count - a * a : 0.0;
  d = var > 0.0 ? std::sqrt(var) : 0.0;
  if ((q == kQDensity || q == kQVolume) && volumeFixed()) d = 0.0;
}

// The report lines of every collected quantity.
void reportQuantities(const Arr1<double, kStatCount>& sum, const Arr1<double, kStatCount>& sum2,
                      double count) {
  for (int q = 1; q <= kStatCount; ++q) {
    if (statwork.collected(q) == 0) continue;
    double a, d;
    averageOf(q, sum(q), sum2(q), count, a, d);
    rec::Record r;
    r.L(label(q).log).X(label(q).logpad);
    if (q == kQTemp) {
      r.F(a, 15, 2).L(" Kelvin").X(6).L("(+/-").F(d, 9, 2).L(")");
    } else if (q == kQExpMinus || q == kQExpPlus) {
      r.E(a, 15, 5).L(" Pure #").X(3).L("(+/-").E(d, 12, 5).L(")");
    } else if (q == kQPres) {
      r.F(a, 15, 3).L(" Atmosphere").X(2).L("(+/-").F(d, 9, 3).L(")");
    } else if (q == kQDensity) {
      r.F(a, 15, 5).L(" Grams/cc").X(4).L("(+/-").F(d, 9, 5).L(")");
    } else if (q == kQVolume) {
      r.F(a, 15, 3).L(" L*N/mol").X(5).L("(+/-").F(d, 9, 3).L(")");
    } else {
      r.F(a, 15, 4).L(" Kcal/mole").X(3).L("(+/-").F(d, 9, 4).L(")");
    }
    logRecord(r);
  }
}

// The volume the statistics use: the piston's, or the box's.
double statVolume() { return ensbl.andersenpres != 0 ? ensbl.volume : pbcbox.boxvolume; }

// Box length of the isobaric step line.
double boxLength(double v) { return std::cbrt(pbcbox.octahedron != 0 ? 2.0 * v : v); }

void stepLine(int step, double etot, double epot, double ekin, double temp, double pres, double em,
              double ep) {
  const Statwork& w = statwork;
  rec::Record r;
  const bool fep = fepset.fepmode != 0;
  if (ensbl.isobaric == 0) {
    r.I(step, 10).F(etot, 14, 4).F(epot, 14, 4).F(ekin, 12, 4).F(temp, 11, 2);
    if (fep)
      r.F(w.value(kQHlam), 12, 5)
          .F(w.value(kQDhdlC), 12, 5)
          .F(w.value(kQDhdlV), 12, 5)
          .E(em, 15, 6)
          .E(ep, 15, 6);
  } else if (ensbl.andersenpres == 0) {
    r.I(step, 10).F(etot, 14, 4).F(epot, 14, 4).F(ekin, 12, 4).F(temp, 11, 2).F(pres, 11, 2);
  } else if (!fep) {
    r.I(step, 10).F(etot, 14, 4).F(epot, 14, 4).F(ekin, 12, 4).F(temp, 11, 2).F(pres, 11, 2);
    r.F(boxLength(statVolume()), 10, 5);
  } else {
    r.I(step, 10).F(w.value(kQCons), 14, 4).F(etot, 14, 4).F(epot, 14, 4).F(ekin, 14, 4).F(temp, 11, 2);
    r.F(pres, 11, 2).F(boxLength(statVolume()), 10, 5);
    r.F(w.value(kQHlam), 12, 5)
        .F(w.value(kQDhdlC), 12, 5)
        .F(w.value(kQDhdlV), 12, 5)
        .E(em, 15, 6)
        .E(ep, 15, 6);
  }
  logRecord(r);
}

// The statistics file, written whole at the last step.
void writeBed(double dt, double etot, double epot, long long unitSteps, long long totalSteps,
              long long count) {
  const std::string name = fnames.base() + ".bed";
  const int unit = freeunit();
  // Replace any earlier file whole: stale bytes must not end up under the digest.
  // A statistics file that cannot be written or sealed (a full disk, an
  // unwritable directory) is no fault of the unit: the run ends so that a
  // later start takes the last step again.
  if (!rec::open(unit, name, rec::Status::Replace))
    localFailure(" MDSTAT  --  Unable to Write the Statistics File " + name);
  bool written = true;
  auto bedLine = [&](int u, const rec::Record& r) { written = rec::write(u, r) && written; };
  auto line = [&](std::string_view l) { written = rec::writeRecord(unit, l) && written; };
  auto I = [&](std::string_view l, int pad, long long v) {
    bedLine(unit, rec::Record().L(l).X(pad).I(v, 15));
  };
  auto F = [&](std::string_view l, int pad, double v, int d) {
    bedLine(unit, rec::Record().L(l).X(pad).F(v, 15, d));
  };

  line(mdctl.frameid.view());
  line("VDate_Tue-Feb__3_16:54:40__2004");
  line("RunVariables");
  // The unit's steps, however many processes took them.
  I("SetNStep", 12, unitSteps);
  I("TotNStep", 12, totalSteps);
  F("SetTimeStep", 9, dt, 5);
  I("RandomSeed", 10, rngstate.firstseed);
  line(termsw.use(kGbsaTerm) == 0 ? "SolventModel               EXPLICIT"
                                  : "SolventModel             GBSA/STILL");
  if (cutset.chgcutoff > 0.0) F("CutOff", 14, cutset.chgcutoff, 3);
  if (cutset.chgtaper > 0.0) F("CutTaper", 12, cutset.chgtaper, 3);
  if (ensbl.isothermal != 0) {
    F("SetTemperature", 6, ensbl.bathtemp, 3);
    F("SetTauTemp", 10, ensbl.tautemp, 3);
  }
  if (mdopts.integrate == "STOCHASTIC") F("StochFriction", 13, mdctl.friction, 4);
  if (ensbl.isobaric != 0) {
    F("SetPressure", 9, ensbl.appliedpres, 3);
    if (ensbl.andersenpres == 0)
      F("SetTauPress", 9, ensbl.taupres, 8);
    else
      F("SetPistonMass", 7, ensbl.pistonmass, 8);
    F("SetXAxis", 12, pbcbox.aaxis0, 6);
    F("SetYAxis", 12, pbcbox.baxis0, 6);
    F("SetZAxis", 12, pbcbox.caxis0, 6);
  }
  if (fepset.fepmode != 0) {
    line("Lambda:C_in,C_out,VDW_in,VDW_out");
    for (int c = 1; c <= 4; ++c) {
      F("SetLambda", 11, fepset.lambda(c), 3);
      F("SetLambdaMinus", 6, fepset.lambda(c + 4), 3);
      F("SetLambdaPlus", 7, fepset.lambda(c + 8), 3);
    }
    I("MutateIn", 12, mutrange.rangelast(1));
    I("MutateOut", 11, mutrange.rangelast(2));
  }
  if (fepset.correlate != 0) I("BedfileCorrSkip", 5, corrbuf.bedskip);
  line("FinalState");
  if (pbcbox.usebounds != 0) {
    bedLine(unit, rec::Record().L("+A-AXIS").X(8).F(pbcbox.aaxis, 25, 16));
    bedLine(unit, rec::Record().L("+B-AXIS").X(8).F(pbcbox.baxis, 25, 16));
    bedLine(unit, rec::Record().L("+C-AXIS").X(8).F(pbcbox.caxis, 25, 16));
  }
  bedLine(unit, rec::Record().L("FinalPotentialEnergy").X(1).F(epot, 20, 6));
  bedLine(unit, rec::Record().L("FinalTotalEnergy").X(5).F(etot, 20, 6));
  line("RunAverages");
  const Statwork& w = statwork;
  auto average = [&](int q) {
    double a = 0.0, d = 0.0;
    if (w.collected(q) != 0) averageOf(q, w.rsum(q), w.rsum2(q), static_cast<double>(count), a, d);
    bedLine(unit, rec::Record().L(label(q).bed).X(label(q).bedpad).D(a, 26, 16).X(6).D(d, 26, 16));
  };
  for (int q = kQCons; q <= kQTemp; ++q) average(q);
  if (fepset.fepmode != 0)
    for (int q = kQDhdlC; q <= kQExpPlus; ++q) average(q);
  if (ensbl.isobaric != 0)
    for (int q = kQPres; q <= kQVolume; ++q) average(q);

  if (fepset.correlate != 0) {
    const Corrbuf& c = corrbuf;
    for (int s = 1; s <= kCorrSeries; ++s)
      bedLine(
          unit,
          rec::Record().L("CorrTime:").I(s, 1).L(":").A(c.names(s).view(), 6).X(3).F(c.corrtime(s), 15, 6));
    for (int s = 1; s <= kCorrSeries; ++s)
      bedLine(unit,
              rec::Record().L("CorrAve:").I(s, 1).L(":").A(c.names(s).view(), 6).X(4).F(c.average(s), 15, 6));
    for (int s = 1; s <= kCorrSeries; ++s)
      bedLine(unit, rec::Record()
                        .L("CorrVar:")
                        .I(s, 1)
                        .L(":")
                        .A(c.names(s).view(), 6)
                        .X(4)
                        .F(c.variance(s) > 0.0 ? std::sqrt(c.variance(s)) : 0.0, 15, 6));
    bedLine(unit, rec::Record().L("SkipTerm:").F(c.bedskip * dt, 10, 6));
    const long long entries = unitSteps / c.bedskip;
    const int length = entries > kCorrPoints ? kCorrPoints : static_cast<int>(entries);
    corrbuf.bedlength = length;
    for (int i = 1; i <= length; ++i) {
      rec::Record r;
      for (int s = 1; s <= kCorrSeries; ++s) r.X(1).D(c.bedseries(i, s), 13, 7);
      bedLine(unit, r);
    }
  }
  // A file cut short (a full disk) must not be signed and returned as the
  // run's statistics.
  if (!rec::close(unit) || !written) localFailure(" MDSTAT  --  Error Writing the Statistics File " + name);
  // The whole name with its real length: a 60-character base makes it 64.
  if (auto append = shellCallbacks().AppendChecksum)
    if (append(name.c_str(), static_cast<std::int32_t>(name.size())) == 0)
      localFailure(" MDSTAT  --  Unable to Seal the Statistics File " + name);
}

// frameid: the run header's first 60 characters and the frame number of the
// current step in four digits.
void buildFrameId() {
  int frame = fnames.priorframes + (mdctl.iwrite > 0 ? mdctl.currentstep / mdctl.iwrite : 0);
  char digits[10];
  int size = 4;
  numeral(frame, std::span<char>(digits, 10), size);
  std::string id(mdctl.runheader.view().substr(0, 60));
  id.append(digits, 4);
  mdctl.frameid.set(id);
}

// A step whose energies or coordinates are no longer finite numbers has blown
// up (a time step too long for the system, a bad start): nothing of it may
// reach a frame, the restart file or the statistics, so the run ends here.
void requireFinite(int step, double etot, double epot, double ekin, double temp) {
  bool finite = std::isfinite(etot) && std::isfinite(epot) && std::isfinite(ekin) && std::isfinite(temp);
  for (int i = 1; finite && i <= atomxyz.n; ++i)
    finite = std::isfinite(atomxyz.x(i)) && std::isfinite(atomxyz.y(i)) && std::isfinite(atomxyz.z(i));
  if (finite) return;
  logMessage(" MDSTAT  --  Energy or Coordinates are not Finite at Step " + std::to_string(step) +
             "; the Dynamics has become Unstable");
  fatal();
}

}  // namespace

void mdstat(double dt, double etot, double epot, double ekin, double temp, double pres) {
  if (auto noop = shellCallbacks().NoOp) noop(&epot, &ekin, &temp, &pres);
  requireFinite(mdctl.currentstep, etot, epot, ekin, temp);
  Statwork& w = statwork;
  const int step = mdctl.currentstep;
  const int period = mdctl.statperiod;

  double em = 0.0, ep = 0.0;
  if (fepset.fepmode != 0) {
    const double t = ensbl.bathtemp > 0.0 ? ensbl.bathtemp : temp;
    em = std::exp((fepset.hminus - fepset.hlambda) / (units::kGasConstant * t));
    ep = std::exp((fepset.hplus - fepset.hlambda) / (units::kGasConstant * t));
  }

  if (step == 1) {
    markCollected();
    if (mdctl.extend == 0 && runsums.restored != 0) {
      // A resumed unit goes on with the sums of its earlier processes.
      for (int q = 1; q <= kStatCount; ++q) {
        w.rsum(q) = runsums.sums(q);
        w.rsum2(q) = runsums.sums2(q);
      }
    } else if (mdctl.extend != 0) {
      if (rngstate.resumed != 0 && rngstate.extendmissing == 0) {
        for (int q = 1; q <= kStatCount; ++q) {
          if (!(runsums.savednames(q) == runsums.statnames(q).view())) {
            logMessage(" MDSTAT  --  Restart File has Incorrect Thermodynamic Average Terms");
            fatal();
          }
        }
      }
      for (int q = 1; q <= kStatCount; ++q) {
        w.rsum(q) = runsums.sums(q);
        w.rsum2(q) = runsums.sums2(q);
        runsums.savednames(q) = runsums.statnames(q);
      }
    } else {
      for (int q = 1; q <= kStatCount; ++q) w.rsum(q) = w.rsum2(q) = 0.0;
    }
  }

  // The step routines that move a piston include its PV term and kinetic
  // energy in their total already: they are not added a second time. The
  // piston step leaves the long-range corrections' terms in cutset (zero
  // otherwise).
  const double conserved = etot + runsums.reassign + cutset.lrvdwcons + cutset.antitapercons;
  const double v = statVolume();
  const double volume14 = ensbl.isobaric != 0 ? v * units::kLitersPerMolPerCubicAngstrom : 0.0;
  w.value(kQCons) = conserved;
  w.value(kQTotal) = etot;
  w.value(kQPot) = epot;
  w.value(kQKin) = ekin;
  w.value(kQInter) = interen.einter;
  w.value(kQTemp) = temp;
  w.value(kQDhdlC) = fepset.dhdlchg;
  w.value(kQDhdlV) = fepset.dhdlvdw;
  w.value(kQHlam) = fepset.hlambda;
  w.value(kQExpMinus) = em;
  w.value(kQExpPlus) = ep;
  w.value(kQPres) = pres;
  w.value(kQDensity) =
      v > 0.0 ? molinfo.totalmass * units::kGramsPerAmu / (v * units::kCubicCmPerCubicAngstrom) : 0.0;
  w.value(kQVolume) = volume14;

  if (msgctl.verbose != 0) stepLine(step, etot, epot, ekin, temp, pres, em, ep);

  // Period statistics (the set-up refuses a period below 1; a step routine
  // driven without the set-up keeps none).
  if (period > 0 && (step - 1) % period == 0)
    for (int q = 1; q <= kStatCount; ++q) w.psum(q) = w.psum2(q) = 0.0;
  for (int q = 1; q <= kStatCount; ++q) {
    if (w.collected(q) == 0) continue;
    w.psum(q) += w.value(q);
    w.psum2(q) += w.value(q) * w.value(q);
  }
  if (period > 0 && step % period == 0) {
    logEmpty();
    logRecord(
        rec::Record().L(" Values over the last ").I(period, 8).L(" out of").I(step, 8).L(" Dynamics Steps"));
    logEmpty();
    logRecord(rec::Record().L(" Cumulative Time").X(5).F(step * dt, 15, 4).L(" Picosecond"));
    for (int i = 1; i <= atomxyz.n; ++i) {
      if (logatom.flag(i) == 0) continue;
      logRecord(rec::Record()
                    .L(" Atom")
                    .I(i, 6)
                    .X(2)
                    .A(atprops.name(i).view(), 3)
                    .F(atomxyz.x(i), 12, 6)
                    .F(atomxyz.y(i), 12, 6)
                    .F(atomxyz.z(i), 12, 6));
    }
    reportQuantities(w.psum, w.psum2, static_cast<double>(period));
  }

  // Run statistics.
  for (int q = 1; q <= kStatCount; ++q) {
    if (w.collected(q) == 0) continue;
    w.rsum(q) += w.value(q);
    w.rsum2(q) += w.value(q) * w.value(q);
    runsums.sums(q) = w.rsum(q);
    runsums.sums2(q) = w.rsum2(q);
  }
  const bool last = step == mdctl.nsteps;
  // Counted over the whole unit (and, with EXTEND, the earlier runs), so a
  // resumed unit reports what the uninterrupted one would.
  const long long unitSteps = static_cast<long long>(mdctl.nsteps) + unitPriorSteps();
  const long long earlier = mdctl.totnstep - (totalStepsRestored() ? unitPriorSteps() : 0);
  const long long total = globalStep();
  const long long count = unitSteps + (mdctl.extend != 0 ? earlier : 0);
  if (last) {
    logEmpty();
    logRecord(rec::Record()
                  .L(" Final Values over the last ")
                  .I(count, 8)
                  .L(" out of")
                  .I(total, 8)
                  .L(" Dynamics Steps"));
    logEmpty();
    logRecord(
        rec::Record().L(" Cumulative Time").X(5).F(static_cast<double>(total) * dt, 15, 4).L(" Picosecond"));
    reportQuantities(w.rsum, w.rsum2, static_cast<double>(count));
  }

  // Sampled on the global step: a resumed run samples the steps the
  // uninterrupted run samples.
  if (fepset.correlate != 0 && total % kCorrEvery == 0) {
    corrbuf.samples += 1;
    corrbuf.points = corrbuf.samples < kCorrPoints ? corrbuf.samples : kCorrPoints;
    correlate(dt, ep, em, volume14);
  }

  buildFrameId();
  if (last) writeBed(dt, etot, epot, unitSteps, total, count);
}

double correlationTime(const double* r, int lags, double lagtime) {
  // Trapezoid integral from lag 0 while the function stays above the cut,
  // then a tail allowance for every further lag while it stays positive.
  double t = 0.0;
  int last = 0;
  for (int k = 1; k <= lags && r[k - 1] > kCorrCut; ++k) {
    t += lagtime * r[k - 1];
    last = k;
  }
  if (lags >= 1) t -= 0.5 * lagtime * r[0];
  if (last >= 1) t -= 0.5 * lagtime * r[last - 1];
  for (int j = last + 1; j <= lags && r[j - 1] > 0.0; ++j) t += kTailStep * lagtime;
  return t;
}

void correlate(double dt, double ep, double em, double volume) {
  Corrbuf& c = corrbuf;
  const int np = c.points;
  if (np < 1) return;
  if (np < c.samples) {
    // The series are full: drop the oldest sample.
    for (int s = 1; s <= kCorrSeries; ++s)
      std::memmove(&c.sample(1, s), &c.sample(2, s), sizeof(double) * (np - 1));
  }
  const bool fixed = volumeFixed();
  const double x[kCorrSeries] = {fepset.dhdlchg, fepset.dhdlvdw, em, ep, fixed ? ensbl.instpres : volume};
  static constexpr std::array<std::string_view, kCorrSeries> kNames = {"dHdLc", "dHdLv", "expm", "expp",
                                                                       "volr"};
  for (int s = 1; s <= kCorrSeries; ++s) {
    c.sample(np, s) = x[s - 1];
    c.names(s).set(s == kCorrSeries && fixed ? std::string_view("pr")
                                             : kNames[static_cast<std::size_t>(s - 1)]);
  }

  const int step = mdctl.currentstep;
  // The statistics file's series is indexed by the unit's step.
  const long long unitStep = unitPriorSteps() + step;
  if (c.bedskip > 0 && unitStep % c.bedskip == 0) {
    const long long index = unitStep / c.bedskip;
    if (index <= kCorrPoints) {
      for (int s = 1; s <= kCorrSeries; ++s) c.bedseries(static_cast<int>(index), s) = x[s - 1];
    } else if (statwork.bedfull == 0) {
      // The statistics file holds a fixed number of entries per series.
      statwork.bedfull = 1;
      logMessage(
          " CORRELATE  --  Statistics File Series Full at 10000 Entries; Later Samples are not Written");
    }
  }

  const int h = (np - 1) / 2;
  for (int s = 1; s <= kCorrSeries; ++s) {
    const double xn = c.sample(np, s);
    c.sum(s) += xn;
    c.sum2(s) += xn * xn;
    for (int k = 1; k <= h + 1; ++k) {
      const double xk = c.sample(np - 2 * (k - 1), s);
      c.prod(k, s) += xk * xn;
      c.pairsum(k, s) += xn + xk;
    }
  }

  if (step < mdctl.nsteps) return;

  // Analysis over every sample taken.
  const double D = 10.0 * dt;  // time between lags two samples apart
  const double count = static_cast<double>(c.samples);
  std::vector<double> r(static_cast<std::size_t>(kCorrSeries) * (h + 1));
  auto R = [&](int k, int s) -> double& { return r[static_cast<std::size_t>(s - 1) * (h + 1) + (k - 1)]; };
  for (int s = 1; s <= kCorrSeries; ++s) {
    const double m = c.sum(s) / count;
    double var = c.sum2(s) / count - m * m;
    // Rounding can leave a constant series slightly negative.
    if (var < 1.0e-15) var = 0.0;
    for (int k = 1; k <= h + 1; ++k) {
      const double terms = count - 2.0 * (k - 1);
      R(k, s) = var == 0.0 ? 0.0 : (c.prod(k, s) / terms + m * m - m * c.pairsum(k, s) / terms) / var;
    }
    c.corrtime(s) = correlationTime(&R(1, s), h + 1, D);
    c.average(s) = m;
    c.variance(s) = var;
  }
  logLine(" Correlation Times:");
  rec::Record times;
  times.I(kCorrEvery, 12);
  for (int s = 1; s <= kCorrSeries; ++s) times.F(c.corrtime(s), 12, 6);
  logRecord(times);
  logLine(" Autocorrelation Functions :");
  for (int k = 1; k <= h + 1; ++k) {
    rec::Record line;
    line.F((k - 1) * D, 12, 4);
    for (int s = 1; s <= kCorrSeries; ++s) line.F(R(k, s), 8, 4);
    logRecord(line);
  }
}

}  // namespace mdveltor
