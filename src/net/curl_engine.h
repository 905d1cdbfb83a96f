// Every transfer of the process runs on a few long-lived libcurl multi handles, each driven by
// a thread of its own, so that what libcurl would otherwise rebuild for each request is kept:
// the parsed CA store (libcurl 7.87 and newer keep it in the multi handle), and, where a
// request allows it, idle connections; a share handle keeps resolved names and TLS sessions
// for resumption across them.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

#include "common/context.h"
#include "common/error.h"

namespace net::curl {

// An easy handle from the process's pool, with libcurl's default options; it goes back to
// the pool when this ends.
class Easy {
 public:
  explicit Easy(CURL* handle) : handle_(handle) {}
  Easy(Easy&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  Easy& operator=(Easy&&) = delete;
  ~Easy();
  CURL* get() const { return handle_; }

 private:
  CURL* handle_;
};

// Fails with the reason (libcurl missing or too old) when libcurl cannot serve.
[[nodiscard]] kx::Result<Easy> takeEasy();

struct Outcome {
  CURLcode code = CURLE_OK;
  bool cancelled = false;  // the context ended first; the transfer was stopped
};

// Runs the transfer set up on `easy` (its callbacks run on the engine's thread) until it ends
// or `ctx` does.
[[nodiscard]] Outcome perform(const kx::Context& ctx, const Easy& easy);

// Where libcurl was built to find trusted certificates: a bundle file and a directory, each
// empty when it has none.
struct CADefaults {
  std::string bundle;
  std::string directory;
};
CADefaults caDefaults();

}  // namespace net::curl
