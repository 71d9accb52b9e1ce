// The toolkit's linear congruential generators. Both of the toolkit's
// generators are seeded with 0, so the object and table handles of a process
// follow one fixed sequence in every run.
#pragma once

#include <cstdint>
#include <vector>

namespace pbq {

struct LcgParameters {
  std::uint32_t modulus;
  std::uint32_t multiplier;
  std::uint32_t increment;
};

// Returns a generator id (1 or more).
int lcg_create(std::uint32_t range, std::uint32_t seed);
// Next value in 0 .. range - 1.
std::uint32_t lcg_next(int id);

LcgParameters lcg_choose_parameters(std::uint32_t range);
int lcg_potency(std::uint32_t modulus, std::uint32_t multiplier);
std::uint32_t lcg_choose_increment(std::uint32_t modulus);
// Distinct prime factors as the parameter chooser uses them: the primes up to
// 1613 and the prime divisors up to the root of what remains; a cofactor above
// that root is not listed.
std::vector<std::uint32_t> prime_factors(std::uint32_t n);
int is_prime(std::uint32_t d);

}  // namespace pbq
