// Numeric and text utilities.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pbq/foundation/list.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/tracked_alloc.h"
#include "pbq/foundation/util.h"
#include "toolkit_fixture.h"

namespace {

// Checks numeric and text helpers against literal results or against properties a correct result
// must have, such as orthonormal rows or keys that stay beside their companions. The cases share
// no data and can run in any order. The plain tests call free functions on local buffers. The
// square-root table test uses the fixture instead, because it allocates through the toolkit's
// memory tables and compares their total with 0, which needs freshly reset state.
class UtilTest : public ToolkitTest {};

TEST(Util, SmallFunctions) {
  struct Round {
    float x;
    int r;
  };
  // Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3. Values beyond the int range
  // saturate: 3e9 gives INT32_MAX.
  for (Round k :
       {Round{0.5f, 1}, Round{-0.5f, -1}, Round{1.49f, 1}, Round{2.5f, 3}, Round{-2.5f, -3}, Round{-0.4f, 0},
        Round{0.0f, 0}, Round{7.0f, 7}, Round{-7.6f, -8}, Round{3e9f, INT32_MAX}, Round{-3e9f, INT32_MIN}})
    EXPECT_EQ(pbq::round_nearest(k.x), k.r) << k.x;

  struct Find {
    const char* pattern;
    const char* text;
    int at;
  };
  // Positions count from 1 and 0 means not found: "exp" starts after the nine characters of
  // "gaussian_", so the answer is 10. An empty pattern matches only an empty text here.
  for (Find k : {Find{"gauss", "gaussian_exp", 1}, Find{"gaussian_exp", "gauss", 0},
                 Find{"exp", "gaussian_exp", 10}, Find{"", "", 1}, Find{"", "abc", 0}, Find{"x", "abc", 0}})
    EXPECT_EQ(pbq::find_substring(k.pattern, k.text), k.at) << k.pattern << " in " << k.text;

  int i, j, k;
  // The first axis runs fastest: 17 = 1 + 4 * (1 + 3 * 1), so all three indices are 1.
  pbq::grid_index_to_ijk(17, 4, 3, &i, &j, &k, 0);
  EXPECT_EQ(std::vector<int>({i, j, k}), std::vector<int>({1, 1, 1}));
  for (int n : {0, 5, 59, 1234}) {  // round trip of index = i + nx (j + ny k)
    pbq::grid_index_to_ijk(n, 7, 5, &i, &j, &k, 0);
    EXPECT_EQ(i + 7 * (j + 5 * k), n);
  }

  // The last two bytes differ by 0x20, just as an ASCII letter pair does, so a conversion that
  // reached beyond A-Z and a-z would change them.
  char mixed[] = "AbZ az-\xC4\xE4";
  pbq::to_lower_string(mixed);
  EXPECT_STREQ(mixed, "abz az-\xC4\xE4");
  pbq::to_upper_string(mixed);
  EXPECT_STREQ(mixed, "ABZ AZ-\xC4\xE4");
  EXPECT_EQ(pbq::is_letter('q'), 1);
  // '[' directly follows 'Z' in ASCII, so one range test from 'A' to 'z' would wrongly accept it.
  EXPECT_EQ(pbq::is_letter('['), 0);
  EXPECT_EQ(pbq::is_near_zero(1e-21f), 1);
  // NaN counts as near zero. A plain "magnitude below the limit" comparison is false for NaN and
  // would break this.
  EXPECT_EQ(pbq::is_near_zero(NAN), 1);
  EXPECT_EQ(pbq::is_near_zero(-1e-19f), 0);
  EXPECT_FLOAT_EQ(pbq::exp_float(1.0f), std::exp(1.0f));

  int ints[5] = {};
  pbq::fill_ints(ints, 9, 4);
  EXPECT_EQ(std::vector<int>(ints, ints + 5), std::vector<int>({9, 9, 9, 9, 0}));
}

TEST(Util, InsertNumber) {
  char text[32] = "abcd";
  // The sign is dropped: -45 goes in after the prefix as 45.
  pbq::insert_number_in_string(2, "x", -45, text);
  EXPECT_STREQ(text, "abx45cd");
  // Position 7 is the length of the text, so this appends; a null prefix adds nothing.
  pbq::insert_number_in_string(7, nullptr, 0, text);
  EXPECT_STREQ(text, "abx45cd0");
  char big[40] = "";
  // The magnitude 2147483648 does not fit in a 32-bit int, so negating the argument in its own
  // type would overflow.
  pbq::insert_number_in_string(0, "n", INT32_MIN, big);
  EXPECT_STREQ(big, "n2147483648");
  std::string s = "abcd";
  pbq::insert_number_in_string(std::size_t{2}, "x", -45, s);
  EXPECT_EQ(s, "abx45cd");
}

TEST(Util, QuaternionMatrixIsARotation) {
  float r0[3], r1[3], r2[3];
  pbq::quaternion_to_matrix(0, 1, 0, 0, 0, r0, r1, r2);
  EXPECT_EQ(std::vector<float>({r0[0], r1[1], r2[2], r0[1], r1[2], r2[0]}),
            std::vector<float>({1, 1, 1, 0, 0, 0}));
  // An unnormalised quaternion, normalised: rows orthonormal, determinant 1.
  pbq::quaternion_to_matrix(1, 2.0f, 1.0f, -1.0f, 0.5f, r0, r1, r2);
  float* rows[3] = {r0, r1, r2};
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      float dot = rows[a][0] * rows[b][0] + rows[a][1] * rows[b][1] + rows[a][2] * rows[b][2];
      EXPECT_NEAR(dot, a == b ? 1.0f : 0.0f, 1e-6f);
    }
  // Orthonormal rows alone would also admit a reflection, whose determinant is -1.
  float det = r0[0] * (r1[1] * r2[2] - r1[2] * r2[1]) - r0[1] * (r1[0] * r2[2] - r1[2] * r2[0]) +
              r0[2] * (r1[0] * r2[1] - r1[1] * r2[0]);
  EXPECT_NEAR(det, 1.0f, 1e-6f);
}

TEST_F(UtilTest, IsqrtTablesInBothModes) {
  struct Case {
    int mode;
    std::vector<int> values;
  };
  // Mode 0 truncates and mode 1 rounds to nearest: the root of 3 is 1.73, stored as 1 or 2. A
  // limit of 3 gives 3 * 3 + 1 = 10 entries, for 0 to 9.
  for (const Case& k : {Case{0, {0, 1, 1, 1, 2, 2, 2, 2, 2, 3}}, Case{1, {0, 1, 1, 2, 2, 2, 2, 3, 3, 3}}}) {
    int* t = pbq::make_isqrt_table(0, 3, k.mode);
    EXPECT_EQ(std::vector<int>(t, t + 10), k.values);
    pbq::km_free(t);
  }
  EXPECT_EQ(pbq::km_memory_total(), 0);
  pbq::object_handle owner = pbq::list_create();
  int* t = pbq::make_isqrt_table(owner, 40, 0);
  EXPECT_EQ(pbq::find_pointer_by_name("isqrt", owner), t);
  EXPECT_EQ(pbq::pointer_allocated_size(owner, t), (40 * 40 + 1) * 4);
  for (int m = 0; m < 1600; ++m) ASSERT_EQ(t[m], static_cast<int>(std::sqrt(static_cast<double>(m)))) << m;
  EXPECT_EQ(t[1600], 40);
}

TEST(Util, QuicksortCarriesCompanions) {
  std::mt19937 rng(5);
  for (int n : {0, 1, 2, 7, 1000}) {
    std::vector<int> keys(n), comp(n);
    std::vector<float> fkeys(n);
    for (int i = 0; i < n; ++i) {
      keys[i] = static_cast<int>(rng() % 50);
      // Halves of small integers are exact in float, so the keys can be compared with == after
      // sorting.
      fkeys[i] = static_cast<float>(keys[i]) * 0.5f - 3.0f;
      comp[i] = i;
    }
    std::vector<int> ikeys = keys, icomp = comp, fcomp = comp;
    // The bounds are inclusive, so an empty array has no valid last index to pass.
    if (n > 0) {
      pbq::quicksort_int_pair(ikeys.data(), icomp.data(), 0, n - 1);
      pbq::quicksort_float_pair(fkeys.data(), fcomp.data(), 0, n - 1);
    }
    EXPECT_TRUE(std::is_sorted(ikeys.begin(), ikeys.end()));
    EXPECT_TRUE(std::is_sorted(fkeys.begin(), fkeys.end()));
    for (int i = 0; i < n; ++i) {  // every key still sits beside its companion
      ASSERT_EQ(ikeys[i], keys[icomp[i]]);
      ASSERT_EQ(fkeys[i], static_cast<float>(keys[fcomp[i]]) * 0.5f - 3.0f);
    }
    // With duplicate keys, one index could appear twice and still pass the check above; comparing
    // with 0 to n - 1 rules that out.
    std::vector<int> perm = icomp;
    std::sort(perm.begin(), perm.end());
    for (int i = 0; i < n; ++i) ASSERT_EQ(perm[i], i);
  }
  // A sub-range leaves the rest alone.
  std::vector<int> keys = {9, 5, 4, 3, 1}, comp = {0, 1, 2, 3, 4};
  // Positions 1 to 3 are sorted. The 9 and the 1 at the ends are out of order, so they would move
  // if the sort touched them.
  pbq::quicksort_int_pair(keys.data(), comp.data(), 1, 3);
  EXPECT_EQ(keys, (std::vector<int>{9, 3, 4, 5, 1}));
  EXPECT_EQ(comp, (std::vector<int>{0, 3, 2, 1, 4}));
}

TEST(Util, QuicksortOfManyEqualKeysFitsASmallStack) {
  // All-equal keys split off one element per pass, the deepest case; the
  // sort must not need stack in proportion to the number of keys.
  constexpr int n = 20000;
  std::vector<int> keys(n, 7), comp(n);
  for (int i = 0; i < n; ++i) comp[i] = i;
  struct Job {
    int* keys;
    int* comp;
  } job{keys.data(), comp.data()};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 64 KiB shared by 20000 keys is about 3 bytes each, so recursion one level deep per key would
  // overflow this stack.
  pthread_attr_setstacksize(&attr, 64 * 1024);
  pthread_t worker;
  auto run = [](void* p) -> void* {
    auto* j = static_cast<Job*>(p);
    pbq::quicksort_int_pair(j->keys, j->comp, 0, n - 1);
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&worker, &attr, run, &job), 0);
  // The job and both arrays belong to this function, so the worker must finish before they are
  // read or destroyed.
  pthread_join(worker, nullptr);
  pthread_attr_destroy(&attr);
  std::vector<int> sorted = comp;
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < n; ++i) ASSERT_EQ(sorted[i], i);
}

TEST(Util, ReadLineEndsAndLimits) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // Covers CRLF, lone CR and lone LF endings, empty lines, a line longer than the buffer and a
  // last line without an ending.
  std::string data = "ab\r\ncd\rone\n\n" + std::string(250, 'L') + "\nnext\r\rlast";
  std::fwrite(data.data(), 1, data.size(), f);
  std::rewind(f);
  // Room for 200 characters and the terminator. Of the 250 L's, the last 50 are dropped and do not
  // come back as another line.
  char buf[201];
  std::vector<std::pair<int, std::string>> got;
  // Reading "last" runs into the end of the file while looking for a line ending, which sets feof
  // and stops the loop without an extra empty entry.
  while (!std::feof(f)) {
    int r = pbq::read_line(buf, f);
    got.emplace_back(r, buf);
  }
  std::vector<std::pair<int, std::string>> expect = {
      {1, "ab"},   {1, "cd"}, {1, "one"}, {1, ""}, {1, std::string(200, 'L')},
      {1, "next"}, {1, ""},   {1, "last"}};
  EXPECT_EQ(got, expect);
  EXPECT_EQ(pbq::read_line(buf, f), 0);
  EXPECT_STREQ(buf, "");
  std::fclose(f);
}

}  // namespace
