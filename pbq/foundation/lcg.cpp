/*
 * Chooses the constants of linear congruential generators and runs them. For a wanted range it
 * looks for a modulus of at least that size whose multiplier scores a potency of 3 or more, then
 * picks an increment coprime to the modulus. Drawing steps the recurrence and skips values outside
 * the range. Generators live in a growing block of slots, and an id is the slot index plus one.
 */
#include "pbq/foundation/lcg.h"

#include <array>
#include <cmath>
#include <cstring>

#include "pbq/foundation/internal.h"
#include "pbq/foundation/tracked_alloc.h"

namespace pbq {

namespace {

// The 255 smallest primes, 2 to 1613.
constexpr std::array<std::uint32_t, 255> small_primes = [] {
  std::array<std::uint32_t, 255> p{};
  int n = 0;
  for (std::uint32_t v = 2; n < 255; ++v) {
    bool prime = true;
    // Trial division needs only the primes already found, up to the square root of v.
    for (int i = 0; i < n && p[i] * p[i] <= v; ++i)
      if (v % p[i] == 0) {
        prime = false;
        break;
      }
    if (prime) p[n++] = v;
  }
  return p;
}();
// The trial divisions below carry on from the end of this table, so its last value has to stay in
// step with their start values.
static_assert(small_primes[254] == 1613);

std::uint32_t isqrt32(std::uint32_t n) {
  // The floating-point root is only a first guess, corrected by the two loops. Their products are
  // 64-bit because 65536 * 65536 would wrap to 0 in 32 bits.
  std::uint32_t r = static_cast<std::uint32_t>(std::sqrt(static_cast<double>(n)));
  while (static_cast<std::uint64_t>(r) * r > n) --r;
  while (static_cast<std::uint64_t>(r + 1) * (r + 1) <= n) ++r;
  return r;
}

std::uint32_t gcd32(std::uint32_t a, std::uint32_t b) {
  while (b != 0) {
    std::uint32_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

struct LcgSlot {
  std::uint32_t range;
  std::uint32_t state;
  std::uint32_t modulus;
  std::uint32_t multiplier;
  std::uint32_t increment;
  int in_use;
};

// Tracked block of generator slots; never released before a reset.
LcgSlot* slots = nullptr;
int slot_capacity = 0;

}  // namespace

int is_prime(std::uint32_t d) {
  std::uint32_t root = isqrt32(d);
  // Starts at 3, so d is expected to be odd, as the candidates from prime_factors are.
  for (std::size_t i = 1; i < small_primes.size(); ++i) {
    std::uint32_t p = small_primes[i];
    if (p > root) return 1;
    if (d % p == 0) return 0;
  }
  for (std::uint32_t q = 1613; q <= root; q += 2)
    if (d % q == 0) return 0;
  return 1;
}

std::vector<std::uint32_t> prime_factors(std::uint32_t n) {
  std::vector<std::uint32_t> factors;
  if (n < 2) return factors;
  for (std::uint32_t p : small_primes) {
    if (n % p != 0) continue;
    factors.push_back(p);
    while (n % p == 0) {
      // Stops once the remainder is the prime itself: 12 lists 2, shrinks to 3, lists 3 and
      // returns {2, 3}.
      if (n == p) return factors;
      n /= p;
    }
  }
  std::uint32_t root = isqrt32(n);
  for (std::uint32_t d = 1615; d <= root; d += 2)
    if (n % d == 0 && is_prime(d)) factors.push_back(d);
  return factors;
}

// Counts how many powers of multiplier - 1 it takes to reach 0 modulo the modulus. For modulus 64
// and multiplier 5 the powers are 4, 16, 0, so the result is 3. Counting stops at 50, also when no
// power reaches 0.
int lcg_potency(std::uint32_t modulus, std::uint32_t multiplier) {
  std::uint64_t b = (static_cast<std::uint64_t>(multiplier) + modulus - 1) % modulus;
  std::uint64_t x = b;
  int s = 1;
  while (x != 0 && s < 50) {
    x = (x * b) % modulus;
    ++s;
  }
  return s;
}

std::uint32_t lcg_choose_increment(std::uint32_t modulus) {
  // Candidates are signed 64-bit, so c1 - i or c2 - i may drop below 1 and is simply rejected
  // here.
  auto coprime = [modulus](std::int64_t c) {
    return c > 0 && c < static_cast<std::int64_t>(modulus) + 1 &&
           gcd32(modulus, static_cast<std::uint32_t>(c)) == 1;
  };
  std::int64_t c1 = static_cast<std::int64_t>(std::floor(modulus * 0.7886751345948 + 0.5));
  std::int64_t c2 = static_cast<std::int64_t>(std::floor(modulus * 0.2113248654052 + 0.5));
  if (coprime(c1)) return static_cast<std::uint32_t>(c1);
  if (coprime(c2)) return static_cast<std::uint32_t>(c2);
  std::int64_t half = static_cast<std::int64_t>(modulus / 2);
  // Widens the search around both starting points. Modulus 10 starts at 8 and 2, both sharing a
  // factor with 10, and then takes 9.
  for (std::int64_t i = 1; i < half; ++i) {
    for (std::int64_t c : {c1 + i, c1 - i, c2 + i, c2 - i})
      if (coprime(c)) return static_cast<std::uint32_t>(c);
  }
  return 1;
}

LcgParameters lcg_choose_parameters(std::uint32_t range) {
  for (std::uint64_t m64 = range < 2 ? 2 : range; m64 <= UINT32_MAX; ++m64) {
    std::uint32_t m = static_cast<std::uint32_t>(m64);
    std::vector<std::uint32_t> factors = prime_factors(m);
    if (factors.empty()) continue;
    // A modulus divisible by 4 needs multiplier - 1 divisible by 4 as well; the factors ascend, so
    // entry 0 is the 2.
    if (m % 4 == 0) factors[0] = 4;
    std::uint64_t product = 1;
    for (std::uint32_t f : factors) product *= f;
    int best = 0;
    std::uint32_t best_a = 0;
    // Tries t = multiplier - 1 over the multiples of product, from the largest down. Range 16
    // passes over 16 to 26, whose best potency is below 3, and settles on modulus 27, multiplier
    // 25, increment 22.
    for (std::uint64_t t = m - product; product <= m && t >= product && t > 0; t -= product) {
      std::uint32_t a = static_cast<std::uint32_t>(t + 1);
      int s = lcg_potency(m, a);
      if (s > best) {
        best = s;
        best_a = a;
      }
      if (s >= 50) break;
      if (t < product * 2) break;
    }
    if (best >= 3) return LcgParameters{m, best_a, lcg_choose_increment(m)};
  }
  // The fallback simply counts upwards modulo range.
  return LcgParameters{range, 1, 1};
}

int lcg_create(std::uint32_t range, std::uint32_t seed) {
  int slot = -1;
  for (int i = 0; i < slot_capacity; ++i)
    if (!slots[i].in_use) {
      slot = i;
      break;
    }
  if (slot < 0) {
    int capacity = slot_capacity == 0 ? 10 : slot_capacity * 2;
    slots = static_cast<LcgSlot*>(
        km_realloc(slots, static_cast<std::int64_t>(capacity) * static_cast<std::int64_t>(sizeof(LcgSlot))));
    // Slots added by the growth must read as unused before the search for a free one sees them.
    for (int i = slot_capacity; i < capacity; ++i) slots[i] = LcgSlot{};
    slot = slot_capacity;
    slot_capacity = capacity;
  }
  LcgParameters p = lcg_choose_parameters(range);
  slots[slot] = LcgSlot{range, seed, p.modulus, p.multiplier, p.increment, 1};
  return slot + 1;
}

std::uint32_t lcg_next(int id) {
  // An unknown id yields 0, which is also an ordinary value of a generator.
  if (id < 1 || id > slot_capacity || !slots[id - 1].in_use) return 0;
  LcgSlot& g = slots[id - 1];
  if (g.range == 0) return 0;
  std::uint64_t x = g.state;
  // Values from range up to the modulus are skipped, not folded back, which would favour some
  // results. With range 16 and constants 27, 25, 22, state 0 steps to 22, is skipped, and then
  // gives 5.
  do {
    x = (static_cast<std::uint64_t>(g.multiplier) * x + g.increment) % g.modulus;
  } while (x >= g.range);
  g.state = static_cast<std::uint32_t>(x);
  return g.state;
}

namespace detail {

void lcg_reset() {
  // The slot block is tracked; the allocator's reset frees it.
  slots = nullptr;
  slot_capacity = 0;
}

}  // namespace detail

}  // namespace pbq
