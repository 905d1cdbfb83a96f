/*
 * Sends each line to the installed sink or, without one, to standard error, and reads the log
 * level from the environment on every call.
 */
#include "common/log.h"

#include <absl/strings/ascii.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace kx {

namespace {
std::mutex logMutex;
std::atomic<LogSink> sink{nullptr};
}  // namespace

void logLine(std::string_view line) {
  if (auto s = sink.load()) {
    s(line);
    return;
  }
  std::string out(line);
  out.push_back('\n');
  // Held until the whole line is out, since write may accept only part of it and another thread's
  // line could land in between.
  std::lock_guard lock(logMutex);
  size_t off = 0;
  while (off < out.size()) {
    ssize_t n = ::write(2, out.data() + off, out.size() - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
}

std::string logLevel() {
  // Terraform's provider-only level takes precedence over its general one.
  const char* v = std::getenv("TF_LOG_PROVIDER");
  // An empty variable counts as unset, so an empty TF_LOG_PROVIDER falls back to TF_LOG.
  if (v == nullptr || *v == '\0') v = std::getenv("TF_LOG");
  if (v == nullptr || *v == '\0') return "";
  const std::string level = absl::AsciiStrToUpper(v);
  for (const char* known : {"TRACE", "DEBUG", "INFO", "WARN", "ERROR"}) {
    if (level == known) return level;
  }
  return "TRACE";
}

bool httpTracingEnabled() {
  const std::string level = logLevel();
  return level == "DEBUG" || level == "TRACE";
}

void setLogSink(LogSink s) { sink.store(s); }

}  // namespace kx
