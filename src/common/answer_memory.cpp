/*
 * Keeps one process-wide count of reserved bytes; each share adds to it through take and gives its
 * whole total back on destruction. Nothing is allocated here, only accounted for.
 */
#include "common/answer_memory.h"

#include <fmt/format.h>

#include <atomic>

#include "common/limits.h"

namespace kx {

namespace {
std::atomic<std::size_t> inUse_{0};
}  // namespace

AnswerMemory::~AnswerMemory() { inUse_.fetch_sub(taken_, std::memory_order_relaxed); }

bool AnswerMemory::take(std::size_t bytes) {
  std::size_t now = inUse_.load(std::memory_order_relaxed);
  do {
    // Testing bytes first keeps the unsigned subtraction from wrapping. A failed exchange reloads
    // now, so the limit is checked again against the fresh count.
    if (bytes > kAnswerMemoryPool || now > kAnswerMemoryPool - bytes) return false;
  } while (!inUse_.compare_exchange_weak(now, now + bytes, std::memory_order_relaxed));
  taken_ += bytes;
  return true;
}

std::size_t AnswerMemory::inUse() { return inUse_.load(std::memory_order_relaxed); }

std::string AnswerMemory::poolFullText() {
  return fmt::format(
      "with the other answers in flight it would hold more than {} bytes; run with a lower -parallelism "
      "or ask for fewer objects at once",
      kAnswerMemoryPool);
}

}  // namespace kx
