/*
 * Holds one shared Mersenne Twister, default-seeded until Randomize reseeds it from the clock;
 * Random draws uniformly from it.
 */
#include "platform/random.h"

#include <chrono>
#include <random>

namespace platform {
namespace {

std::mt19937& Generator() {
  static std::mt19937 generator;
  return generator;
}

}  // namespace

void Randomize() {
  const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  // XOR with the upper 32 bits folds them into the 32-bit seed instead of dropping them.
  Generator().seed(static_cast<std::mt19937::result_type>(ticks ^ (ticks >> 32)));
}

int Random(int Range) {
  if (Range <= 0) {
    return 0;
  }
  return std::uniform_int_distribution<int>(0, Range - 1)(Generator());
}

}  // namespace platform
