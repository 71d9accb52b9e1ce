// A test engine for the shell: what dynamic() does at the border, without
// any molecular mechanics. Linked into qrvcore-testengine for the
// end-to-end tests, never into the product.
//
// It starts and ends the engine log as the engine does (the banner lines go
// to the core log through LogEngineLine), reads <base>.key and <base>.xyz,
// requires the parameter file the keyfile names, and numbers its frames from
// the frame number of an existing restart file. Per step it calls NoOp; at
// every frame interval it rewrites <base>.dyn (then AppendChecksum), writes
// the frame file (<base>-NNNN.arf and AddToArc with ARCHIVE, else <base>.NNNN),
// calls FrameCompleted and stops through fatal() when <base>.end exists. At
// the last step it first writes <base>.bed (then AppendChecksum).
//
// Atom positions are a fixed function of the step counted over the whole
// unit, so a resumed run writes the same frames as an uninterrupted one.
// The order of the files is the engine's: the statistics file at the last
// step comes before that step's frame, and each frame reaches the archive
// before the restart file moves on to it.
//
// Keyfile words for the tests (the real engine ignores unknown words):
//   TESTENGINE-DELAY ms          sleep this long at every step
//   TESTENGINE-SPIN ms           burn this much CPU time at every step
//   TESTENGINE-FATAL-AT n        end through fatal() at step n
//   TESTENGINE-HOLD-AT-FRAME n   sleep a minute after frame n is complete
//   TESTENGINE-TAMPER-ARCHIVE    flip one archive byte after the last frame
#include <time.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mdveltor/border.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/fatal.h"
#include "mdveltor/startup.h"

namespace mdveltor {

namespace {

struct Atom {
  int index = 0;
  std::string name;
  double x = 0, y = 0, z = 0;
  int type = 0;
  std::vector<int> links;
};

struct Settings {
  bool archive = false;
  int drawAtoms = -1;  // -1: every atom
  std::string parameters;
  double delayMs = 0;
  double spinMs = 0;
  int fatalAt = 0;
  int holdAtFrame = 0;
  bool tamper = false;
};

[[noreturn]] void stop(const std::string& message) {
  logMessage(" TESTENGINE  --  " + message);
  fatal();
}

std::string trimmed(const char* field, size_t n) {
  std::string s(field, strnlen(field, n));
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

std::string upper(std::string s) {
  for (char& ch : s) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

std::vector<std::string> read_lines(const std::string& path, bool* ok) {
  std::ifstream f(path);
  *ok = bool(f);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(f, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

Settings read_keyfile(const std::string& path) {
  bool ok = false;
  std::vector<std::string> lines = read_lines(path, &ok);
  if (!ok) stop("Keyfile not Found");
  Settings s;
  for (const std::string& line : lines) {
    std::istringstream in(line);
    std::string word;
    if (!(in >> word)) continue;
    word = upper(word);
    if (word == "ARCHIVE")
      s.archive = true;
    else if (word == "DRAW-ATOM")
      in >> s.drawAtoms;
    else if (word == "PARAMETERS")
      in >> s.parameters;
    else if (word == "TESTENGINE-DELAY")
      in >> s.delayMs;
    else if (word == "TESTENGINE-SPIN")
      in >> s.spinMs;
    else if (word == "TESTENGINE-FATAL-AT")
      in >> s.fatalAt;
    else if (word == "TESTENGINE-HOLD-AT-FRAME")
      in >> s.holdAtFrame;
    else if (word == "TESTENGINE-TAMPER-ARCHIVE")
      s.tamper = true;
  }
  return s;
}

void read_coordinates(const std::string& path, std::string* title, std::vector<Atom>* atoms) {
  bool ok = false;
  std::vector<std::string> lines = read_lines(path, &ok);
  if (!ok || lines.empty()) stop("Coordinate File not Found");
  int n = 0;
  if (std::sscanf(lines[0].c_str(), "%d", &n) != 1 || n < 1 || size_t(n) >= lines.size())
    stop("Error in Coordinate File");
  // The title follows the count after blanks.
  const std::string& first = lines[0];
  size_t t = first.find_first_not_of(' ');
  t = first.find_first_of(' ', t);
  t = t == std::string::npos ? std::string::npos : first.find_first_not_of(' ', t);
  *title = t == std::string::npos ? "" : first.substr(t);
  for (int i = 1; i <= n; ++i) {
    std::istringstream in(lines[size_t(i)]);
    Atom a;
    if (!(in >> a.index >> a.name >> a.x >> a.y >> a.z >> a.type)) stop("Error in Coordinate File");
    int link;
    while (in >> link) a.links.push_back(link);
    atoms->push_back(a);
  }
}

// The frame number of an existing restart file (characters 61-64 of its
// first line), 0 without one.
int prior_frames(const std::string& dyn) {
  std::ifstream f(dyn, std::ios::binary);
  if (!f) return 0;
  char id[64];
  if (!f.read(id, sizeof id)) return 0;
  int v = 0;
  for (int i = 60; i < 64; ++i) {
    if (id[i] < '0' || id[i] > '9') stop("Error in Dynamics Restart File");
    v = v * 10 + (id[i] - '0');
  }
  return v;
}

// Positions after `step` steps of the whole unit.
void position(const Atom& a, long step, double* x, double* y, double* z) {
  double s = 0.001 * double(step);
  *x = a.x + s * std::sin(0.1 * a.index);
  *y = a.y + s * std::cos(0.1 * a.index);
  *z = a.z + 0.5 * s;
}

void burn_cpu(double ms) {
  timespec start{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
  const double want = ms * 1e6;
  volatile double sink = 0;
  for (;;) {
    for (int i = 0; i < 1000; ++i) sink = sink + std::sqrt(double(i));
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    double used = double(now.tv_sec - start.tv_sec) * 1e9 + double(now.tv_nsec - start.tv_nsec);
    if (used >= want) break;
  }
}

void sleep_ms(double ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::microseconds(long(ms * 1000)));
}

// A file name for the shell: blank-padded to 60 characters.
std::string field60(const std::string& name) {
  std::string f = name.substr(0, 60);
  f.resize(60, ' ');
  return f;
}

void write_text(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) stop("Unable to Write " + path);
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0 || !ok) stop("Unable to Write " + path);
}

std::string count_line(size_t n, const std::string& title) {
  char line[32];
  std::snprintf(line, sizeof line, "%6zu", n);
  return title.empty() ? std::string(line) : std::string(line) + "  " + title;
}

std::string frame_text(const std::string& frameid, const std::string& title, const std::vector<Atom>& atoms,
                       long step) {
  std::string out = frameid + "\n" + count_line(atoms.size(), title) + "\n";
  char line[256];
  for (const Atom& a : atoms) {
    double x, y, z;
    position(a, step, &x, &y, &z);
    int k = std::snprintf(line, sizeof line, "%6d  %-3.3s%12.6f%12.6f%12.6f%6d", a.index, a.name.c_str(), x,
                          y, z, a.type);
    out.append(line, size_t(k));
    for (size_t j = 0; j < a.links.size() && j < 8; ++j) {
      k = std::snprintf(line, sizeof line, "%6d", a.links[j]);
      out.append(line, size_t(k));
    }
    out += "\n";
  }
  return out;
}

std::string restart_text(const std::string& frameid, const std::string& title, const std::vector<Atom>& atoms,
                         long step) {
  std::string out = frameid + "\n Number of Atoms and Title :\n" + count_line(atoms.size(), title) + "\n";
  out += " Periodic Box Dimensions :\n";
  char line[128];
  for (int r = 0; r < 2; ++r) {
    std::snprintf(line, sizeof line, "%26.16E%26.16E%26.16E\n", 0.0, 0.0, 0.0);
    out += line;
  }
  out += " Current Atomic Positions :\n";
  for (const Atom& a : atoms) {
    double x, y, z;
    position(a, step, &x, &y, &z);
    std::snprintf(line, sizeof line, "%26.16E%26.16E%26.16E\n", x, y, z);
    out += line;
  }
  return out;
}

bool exists(const std::string& path) { return bool(std::ifstream(path)); }

}  // namespace

void dynamic(int& nstep, double& dt, double& dtdump, double& temp, const char* header, const char* base) {
  const std::string b = trimmed(base, 60);
  initial(b + ".log");
  std::string title;
  std::vector<Atom> atoms;
  Settings s = read_keyfile(b + ".key");
  read_coordinates(b + ".xyz", &title, &atoms);
  if (s.parameters.empty() || !exists(s.parameters)) stop("Parameter File not Found");

  if (dt <= 0) dt = 1.0;
  if (dtdump <= 0) dtdump = 0.1;
  // The engine's own rounding of the frame interval, which the shell shares.
  long interval = long(frameSteps(dt, dtdump));
  dt *= 0.001;
  if (interval < 1) interval = 1;
  const int prior = prior_frames(b + ".dyn");
  const int32_t draw = s.drawAtoms < 0 ? int(atoms.size()) + 1 : s.drawAtoms;
  const std::string runHeader(header, 60);

  logMessage(" Molecular Dynamics Trajectory via");
  logLine(" Velocity Verlet Algorithm");
  auto& cb = shellCallbacks();
  std::string frameid;
  for (int step = 1; step <= nstep; ++step) {
    double epot = -1.0 * step, ekin = 0.5, t = temp, pres = 1.0;
    if (cb.NoOp) cb.NoOp(&epot, &ekin, &t, &pres);
    sleep_ms(s.delayMs);
    if (s.spinMs > 0) burn_cpu(s.spinMs);
    if (s.fatalAt == step) stop("Fatal Error at the Requested Step");

    const long unitStep = long(prior) * interval + step;
    char number[16];
    std::snprintf(number, sizeof number, "%04d", int((prior + step / interval) % 10000));
    frameid = runHeader + number;
    if (step == nstep) {
      const std::string bed = b + ".bed";
      char line[160];
      std::string text = frameid + "\nVDate_Tue-Feb__3_16:54:40__2004\nRunVariables\n";
      std::snprintf(line, sizeof line, "SetNStep            %15d\nTotNStep            %15ld\n", nstep,
                    unitStep);
      text += line;
      std::snprintf(line, sizeof line, "SetTimeStep         %15.5f\nFinalState\n", dt);
      text += line;
      std::snprintf(line, sizeof line,
                    "FinalPotentialEnergy %20.6f\nFinalTotalEnergy     %20.6f\nRunAverages\n", epot,
                    epot + ekin);
      text += line;
      write_text(bed, text);
      if (cb.AppendChecksum) cb.AppendChecksum(field60(bed).c_str(), 60);
    }
    if (step % interval == 0) {
      const int frame = prior + int(step / interval);
      if (s.archive) {
        const std::string arf = b + "-" + number + ".arf";
        write_text(arf, frame_text(frameid, title, atoms, unitStep));
        if (cb.AddToArc) cb.AddToArc(&draw, field60(arf).c_str(), 60);
      } else {
        write_text(b + "." + number, frame_text(frameid, title, atoms, unitStep));
      }
      const std::string dyn = b + ".dyn";
      write_text(dyn, restart_text(frameid, title, atoms, unitStep));
      if (cb.AppendChecksum) cb.AppendChecksum(field60(dyn).c_str(), 60);
      const int32_t thisRun = int32_t(step / interval);
      if (cb.FrameCompleted) cb.FrameCompleted(&thisRun, "Finished a frame", 16);
      if (s.holdAtFrame == frame) sleep_ms(60000);
      if (exists(b + ".end")) {
        logEmpty();
        logLine(" Molecular Dynamics run Terminating due to User Request");
        fatal();
      }
    }
  }
  if (s.tamper) {
    std::FILE* f = std::fopen((b + ".arc").c_str(), "r+b");
    if (f) {
      std::fseek(f, 100, SEEK_SET);
      int ch = std::fgetc(f);
      std::fseek(f, 100, SEEK_SET);
      std::fputc(ch ^ 0x01, f);
      std::fclose(f);
    }
  }
  final();
}

}  // namespace mdveltor
