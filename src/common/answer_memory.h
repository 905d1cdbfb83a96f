// The process-wide pool of memory for answers being read and decoded. Every request in flight
// takes its body and what decoding builds from it out of this one pool (kAnswerMemoryPool), so
// that no answer and no number of requests at once takes the plug-in far past it.
#pragma once

#include <cstddef>
#include <string>

namespace kx {

// One answer's share of the pool; what it took goes back when it ends.
class AnswerMemory {
 public:
  AnswerMemory() = default;
  ~AnswerMemory();
  AnswerMemory(const AnswerMemory&) = delete;
  AnswerMemory& operator=(const AnswerMemory&) = delete;

  // Takes `bytes` more from the pool; false, taking nothing, when the pool has not that many left.
  [[nodiscard]] bool take(std::size_t bytes);
  std::size_t taken() const { return taken_; }

  // What all shares hold now.
  static std::size_t inUse();

  // Why an answer was refused for want of pool, and what the user can do.
  static std::string poolFullText();

 private:
  std::size_t taken_ = 0;
};

}  // namespace kx
