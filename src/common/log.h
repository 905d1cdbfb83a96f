// The standard log: one line per call on standard error, where Terraform collects
// plug-in output. Messages start with a bracketed level, e.g. "[INFO] Creating Server".
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace kx {

// Writes one line (a newline is added) to standard error atomically.
void logLine(std::string_view line);

template <class... A>
void logf(fmt::format_string<A...> f, A&&... args) {
  logLine(fmt::format(f, std::forward<A>(args)...));
}

// The provider's log level upper-cased: TF_LOG_PROVIDER when set, else TF_LOG; an
// unrecognised value counts as "TRACE", an unset one as "".
std::string logLevel();

// True when that level is DEBUG or TRACE, the switch for HTTP tracing.
bool httpTracingEnabled();

// Redirects log lines for tests; nullptr restores standard error.
using LogSink = void (*)(std::string_view line);
void setLogSink(LogSink sink);

}  // namespace kx
