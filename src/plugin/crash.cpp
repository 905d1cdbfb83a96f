/*
 * Writes a report and backtrace to standard error on a fatal signal, removes the registered socket
 * file, then lets the signal kill the process. The handlers hold for the whole process, but an
 * alternate stack belongs to one thread, so other threads need ensureAlternateSignalStack. What
 * the handler needs, such as the socket path, is stored beforehand in static memory, since it must
 * not allocate. gRPC's log lines take a separate route to the logger.
 */
#include "plugin/crash.h"

#include <execinfo.h>
#include <grpc/support/log.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string_view>

#include "common/log.h"

namespace plugin {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
char socketToRemove[256];
// Room to report a stack overflow.
constexpr size_t kAlternateStackSize = 64 * 1024;
alignas(16) char mainAlternateStack[kAlternateStackSize];

// A thread's own alternate stack, switched off before its memory goes with the thread.
struct ThreadAlternateStack {
  std::unique_ptr<char[]> memory;
  ~ThreadAlternateStack() {
    if (!memory) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
  }
};
thread_local ThreadAlternateStack threadAlternateStack;

// Only async-signal-safe calls from here on.
void put(std::string_view s) {
  while (!s.empty()) {
    // write may take only part of the text, so the rest is tried again; an error ends the output,
    // as there is nowhere left to report it.
    ssize_t n = ::write(2, s.data(), s.size());
    if (n <= 0) return;
    s.remove_prefix(static_cast<size_t>(n));
  }
}

void putHex(uintptr_t v) {
  // Room for "0x" and two digits per byte, 18 characters for a 64-bit value. It is filled from the
  // end: 0x1f stores "f", "1", "x", "0". The do loop makes zero print as "0x0".
  char buf[2 + 2 * sizeof v];
  size_t i = sizeof buf;
  do {
    buf[--i] = "0123456789abcdef"[v & 15];
    v >>= 4;
  } while (v != 0);
  buf[--i] = 'x';
  buf[--i] = '0';
  put(std::string_view(buf + i, sizeof buf - i));
}

const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV: segmentation violation";
    case SIGABRT:
      return "SIGABRT: abort";
    case SIGBUS:
      return "SIGBUS: bus error";
    case SIGFPE:
      return "SIGFPE: floating-point exception";
    case SIGILL:
      return "SIGILL: illegal instruction";
  }
  return "fatal signal";
}

void onFatalSignal(int sig, siginfo_t* info, void*) {
  put("panic: fatal signal ");
  put(signalName(sig));
  // abort() raises SIGABRT without a faulting address, so si_addr would mean nothing.
  if (sig != SIGABRT && info != nullptr) {
    put(" at address ");
    putHex(reinterpret_cast<uintptr_t>(info->si_addr));
  }
  put("\n\nstack trace:\n");
  void* frames[64];
  int n = ::backtrace(frames, 64);
  ::backtrace_symbols_fd(frames, n, 2);
  if (socketToRemove[0] != '\0') ::unlink(socketToRemove);
  // SA_RESETHAND restored the default action: die of the same signal.
  ::raise(sig);
}

void onGrpcLog(gpr_log_func_args* args) {
  const char* level = args->severity == GPR_LOG_SEVERITY_ERROR ? "[ERROR]" : "[DEBUG]";
  std::string message = args->message != nullptr ? args->message : "";
  // Line breaks become spaces so that one gRPC message stays one log line.
  for (char& c : message)
    if (c == '\n' || c == '\r') c = ' ';
  kx::logf("{} grpc: {}", level, message);
}

}  // namespace

void installCrashHandler() {
  // backtrace() loads its unwinder on first use; do that now, not inside the handler.
  void* warm[1];
  ::backtrace(warm, 1);

  stack_t ss{};
  ss.ss_sp = mainAlternateStack;
  ss.ss_size = sizeof mainAlternateStack;
  ::sigaltstack(&ss, nullptr);

  struct sigaction sa {};
  sa.sa_sigaction = onFatalSignal;
  // SA_ONSTACK runs the handler on the alternate stack, without which an overflowed stack leaves
  // it no room.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int sig : kFatalSignals) ::sigaction(sig, &sa, nullptr);
}

void ensureAlternateSignalStack() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
  threadAlternateStack.memory = std::make_unique<char[]>(kAlternateStackSize);
  stack_t ss{};
  ss.ss_sp = threadAlternateStack.memory.get();
  ss.ss_size = kAlternateStackSize;
  ::sigaltstack(&ss, nullptr);
}

void removeOnCrash(const std::string& path) {
  // The terminator needs a byte too, so 255 characters is the longest path kept; a longer one
  // changes nothing.
  if (path.size() >= sizeof socketToRemove) return;
  std::memcpy(socketToRemove, path.c_str(), path.size() + 1);
}

void routeGrpcLogs() { gpr_set_log_function(onGrpcLog); }

}  // namespace plugin
