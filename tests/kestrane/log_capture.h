// Captures the standard log of the code under test.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/log.h"

namespace kestrane::testing {

// The captured lines are static, so one capture should live at a time: a second would clear the
// first's lines, and whichever is destroyed first removes the sink for both.
class LogCapture {
 public:
  LogCapture() {
    clear();
    kx::setLogSink(&LogCapture::sink);
  }
  ~LogCapture() { kx::setLogSink(nullptr); }

  // Returns a copy made under the lock, so callers can walk it while other threads keep logging.
  std::vector<std::string> lines() const {
    std::lock_guard lock(mu());
    return store();
  }
  bool has(std::string_view line) const {
    for (const auto& l : lines())
      if (l == line) return true;
    return false;
  }
  static void clear() {
    std::lock_guard lock(mu());
    store().clear();
  }

 private:
  static void sink(std::string_view line) {
    std::lock_guard lock(mu());
    store().emplace_back(line);
  }
  static std::mutex& mu() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& store() {
    static std::vector<std::string> s;
    return s;
  }
};

}  // namespace kestrane::testing
