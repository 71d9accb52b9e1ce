// Cost of the record fields' number text: the restart file holds every
// position, velocity and acceleration as a 17-digit exponent field (D26.17)
// and is rewritten at each frame; frames and logs use fixed fields.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "platform/recordfmt.h"

namespace {

// Values at the sizes a restart file holds: coordinates, velocities and
// accelerations between 1e-3 and 1e3 in magnitude, of both signs.
std::vector<double> restartValues() {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> mant(-10.0, 10.0);
  std::uniform_int_distribution<int> ex(-4, 2);
  std::vector<double> v(3000);
  for (double& x : v) x = mant(rng) * std::pow(10.0, ex(rng));
  return v;
}

void BM_ExponentField_D26_17(benchmark::State& state) {
  const std::vector<double> v = restartValues();
  std::string line;
  for (auto _ : state) {
    for (std::size_t i = 0; i < v.size(); i += 3) {
      line.clear();
      rec::putE(line, v[i], 26, 17, 'D');
      rec::putE(line, v[i + 1], 26, 17, 'D');
      rec::putE(line, v[i + 2], 26, 17, 'D');
      benchmark::DoNotOptimize(line.data());
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(v.size()));
}
BENCHMARK(BM_ExponentField_D26_17);

// The same fields as the restart file writes them: three to a record,
// written at a pointer and the record appended whole.
void BM_ExponentRecord_3D26_17(benchmark::State& state) {
  const std::vector<double> v = restartValues();
  std::string text;
  for (auto _ : state) {
    text.clear();
    for (std::size_t i = 0; i < v.size(); i += 3) {
      char line[3 * 26 + 1];
      char* p = rec::putE(line, v[i], 26, 17, 'D');
      p = rec::putE(p, v[i + 1], 26, 17, 'D');
      p = rec::putE(p, v[i + 2], 26, 17, 'D');
      *p++ = '\n';
      text.append(line, static_cast<std::size_t>(p - line));
    }
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(v.size()));
}
BENCHMARK(BM_ExponentRecord_3D26_17);

// The four atom sections of a restart file of 2685 atoms (the water box
// sample): 850 KB of text written in place in a buffer kept between
// frames, so the stores go where a frame's do rather than to one line
// that stays in the first-level cache.
void BM_RestartSections_3D26_17(benchmark::State& state) {
  std::mt19937_64 rng(8);
  std::uniform_real_distribution<double> mant(-10.0, 10.0);
  std::uniform_int_distribution<int> ex(-4, 2);
  std::vector<double> v(4 * 3 * 2685);
  for (double& x : v) x = mant(rng) * std::pow(10.0, ex(rng));
  std::vector<char> text(v.size() / 3 * (3 * 26 + 1));
  for (auto _ : state) {
    char* p = text.data();
    for (std::size_t i = 0; i < v.size(); i += 3) {
      p = rec::putE(p, v[i], 26, 17, 'D');
      p = rec::putE(p, v[i + 1], 26, 17, 'D');
      p = rec::putE(p, v[i + 2], 26, 17, 'D');
      *p++ = '\n';
    }
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(v.size()));
}
BENCHMARK(BM_RestartSections_3D26_17);

// A frame's coordinates (2685 atoms of a 30 A box) in their F12.6 columns,
// line by line into a kept buffer: more values than the few thousand above,
// whose signs and digit counts the branch predictor learns by heart.
void BM_FrameCoordinates_3F12_6(benchmark::State& state) {
  std::mt19937_64 rng(9);
  std::uniform_real_distribution<double> coordinate(-15.0, 15.0);
  std::vector<double> v(3 * 2685);
  for (double& x : v) x = coordinate(rng);
  std::string text;
  for (auto _ : state) {
    text.clear();
    for (std::size_t i = 0; i < v.size(); i += 3) {
      rec::putF(text, v[i], 12, 6);
      rec::putF(text, v[i + 1], 12, 6);
      rec::putF(text, v[i + 2], 12, 6);
      text += '\n';
    }
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(v.size()));
}
BENCHMARK(BM_FrameCoordinates_3F12_6);

void BM_FixedField_F12_6(benchmark::State& state) {
  const std::vector<double> v = restartValues();
  std::string line;
  for (auto _ : state) {
    for (std::size_t i = 0; i < v.size(); i += 3) {
      line.clear();
      rec::putF(line, v[i], 12, 6);
      rec::putF(line, v[i + 1], 12, 6);
      rec::putF(line, v[i + 2], 12, 6);
      benchmark::DoNotOptimize(line.data());
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(v.size()));
}
BENCHMARK(BM_FixedField_F12_6);

}  // namespace
