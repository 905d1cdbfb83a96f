// Test support: runs the built plug-in as Terraform would (environment, pipes, handshake)
// and talks to it with gRPC clients. Header-only so the start-up bench can share it.
#pragma once

#include <fcntl.h>
#include <grpcpp/grpcpp.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "plugin/auto_mtls.h"
#include "plugin/handshake.h"

// Starts a plug-in binary as a child process with a chosen environment and lets a test read its
// standard output by line, collect its standard error and wait for its end. The usual path runs
// from an Env to a PluginProcess, from its first output line through parseHandshake to a
// Handshake, and from there to a plaintext or TLS gRPC channel. A background thread gathers
// standard error under a mutex, while standard output is read on the caller's own thread.
extern char** environ;

namespace plugin::testing {

using Env = std::map<std::string, std::optional<std::string>>;  // nullopt: unset

#ifdef KX_BINARY_DIR
inline std::string pluginPath() { return std::string(KX_BINARY_DIR) + "/terraform-provider-kestrane"; }
#endif

// What Terraform puts in a plug-in's environment.
inline Env terraformEnv(const std::optional<std::string>& clientCertPEM) {
  // A nullopt certificate stays in the map as an entry, so PluginProcess erases the variable
  // instead of letting the child inherit one from the test runner.
  Env env{{std::string(kMagicCookieKey), std::string(kMagicCookieValue)},
          {"PLUGIN_PROTOCOL_VERSIONS", "6,5"},
          {"PLUGIN_MIN_PORT", "10000"},
          {"PLUGIN_MAX_PORT", "25000"},
          {"PLUGIN_CLIENT_CERT", clientCertPEM}};
  return env;
}

class PluginProcess {
 public:
  PluginProcess(const std::string& path, const std::vector<std::string>& args, const Env& env) {
    int out[2], err[2];
    // Close-on-exec keeps the pipe ends out of the new program. The copies dup2 makes on 1 and 2
    // lack that flag and survive, so both readers see end-of-file once the child's copies are
    // gone.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string kv(*e);
      auto eq = kv.find('=');
      if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    // Entries of env win over the inherited environment; a nullopt removes the inherited variable
    // altogether.
    for (const auto& [k, v] : env) {
      if (v)
        merged[k] = *v;
      else
        merged.erase(k);
    }
    std::vector<std::string> envStrings, argStrings{path};
    for (const auto& [k, v] : merged) envStrings.push_back(k + "=" + v);
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> envp, argv;
    // The pointers refer into envStrings and argStrings, which must not grow or change from here
    // until execve.
    for (auto& s : envStrings) envp.push_back(s.data());
    for (auto& s : argStrings) argv.push_back(s.data());
    envp.push_back(nullptr);
    argv.push_back(nullptr);

    // The strings and pointer arrays are built before the fork because the parent may have other
    // threads: a child that allocated memory could wait forever on a lock one of them held.
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    // A pidfd becomes readable when the process ends, which gives waitExit a timeout that waitpid
    // lacks.
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    // Draining standard error all the time keeps a talkative child from blocking on a full pipe
    // while the test waits for something else.
    stderrReader_ = std::thread([this, fd = err[0]] {
      char buf[4096];
      for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
        std::lock_guard lock(mu_);
        stderr_.append(buf, static_cast<size_t>(n));
      }
      ::close(fd);
    });
  }

  ~PluginProcess() {
    if (!exitStatus_ && pid_ > 0) {
      ::kill(pid_, SIGKILL);
      waitExit(std::chrono::seconds(5));
    }
    // The join comes after the kill, since the reader leaves its loop on end-of-file.
    if (stderrReader_.joinable()) stderrReader_.join();
    if (out_ >= 0) ::close(out_);
    if (pidfd_ >= 0) ::close(pidfd_);
  }

  pid_t pid() const { return pid_; }

  // Reads standard output up to and including the next newline, or until the timeout.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      // Bytes after the newline stay buffered: if one read brings "a\nb\n", this call returns
      // "a\n" and the next returns "b\n" without polling.
      if (auto nl = stdout_.find('\n'); nl != std::string::npos) {
        std::string line = stdout_.substr(0, nl + 1);
        stdout_.erase(0, nl + 1);
        return line;
      }
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{out_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char buf[4096];
      ssize_t n = ::read(out_, buf, sizeof buf);
      // End-of-file gives nullopt just as a timeout does, and an unfinished line remains in
      // stdout_.
      if (n <= 0) return std::nullopt;
      stdout_.append(buf, static_cast<size_t>(n));
    }
  }

  // The wait status once the process has ended within the timeout.
  std::optional<int> waitExit(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    // A child can be reaped once, so later calls answer from the stored status.
    if (exitStatus_) return exitStatus_;
    pollfd p{pidfd_, POLLIN, 0};
    if (pidfd_ >= 0 && ::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return std::nullopt;
    exitStatus_ = status;
    return status;
  }

  // Everything written to standard error so far (all of it once the process has ended).
  std::string stderrText() {
    // Joined before the lock is taken, because the reader needs mu_ to append its last chunks.
    if (exitStatus_ && stderrReader_.joinable()) stderrReader_.join();
    std::lock_guard lock(mu_);
    return stderr_;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1, pidfd_ = -1;
  std::string stdout_;
  // The raw waitpid status, to be read with WIFEXITED and its kin; empty until the child is
  // reaped.
  std::optional<int> exitStatus_;
  std::mutex mu_;
  std::string stderr_;
  std::thread stderrReader_;
};

struct Handshake {
  std::string network, address, certBase64;
  int core = 0, app = 0;
  std::string protocol;
};

// Splits "1|5|unix|/tmp/s|grpc|" into six parts, the last one empty when there is no certificate.
// Any other number of parts gives nullopt.
inline std::optional<Handshake> parseHandshake(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
    parts.push_back(line.substr(start, bar - start));
  parts.push_back(line.substr(start));
  if (parts.size() != 6) return std::nullopt;
  return Handshake{parts[2], parts[3], parts[5], std::atoi(parts[0].c_str()), std::atoi(parts[1].c_str()),
                   parts[4]};
}

inline std::string grpcTarget(const Handshake& h) {
  return h.network == "unix" ? "unix:" + h.address : h.address;
}

// PEM of the certificate the handshake carries (unpadded base64 DER).
inline std::string certificatePEM(const std::string& rawBase64) {
  std::string padded = rawBase64;
  while (padded.size() % 4 != 0) padded.push_back('=');
  std::string pem = "-----BEGIN CERTIFICATE-----\n";
  // PEM lines hold 64 characters, so 100 characters become lines of 64 and 36.
  for (size_t i = 0; i < padded.size(); i += 64) pem += padded.substr(i, 64) + "\n";
  return pem + "-----END CERTIFICATE-----\n";
}

// A client that trusts only the plug-in's certificate and presents `identity`, if any.
inline std::shared_ptr<grpc::Channel> tlsChannel(const Handshake& h,
                                                 const std::optional<ServerCertificate>& identity) {
  grpc::SslCredentialsOptions opts;
  opts.pem_root_certs = certificatePEM(h.certBase64);
  if (identity) {
    opts.pem_private_key = identity->keyPEM;
    opts.pem_cert_chain = identity->certPEM;
  }
  grpc::ChannelArguments args;
  // The target is a socket path or an IP address, so the name to verify against the certificate
  // has to be given here.
  args.SetSslTargetNameOverride("localhost");
  return grpc::CreateCustomChannel(grpcTarget(h), grpc::SslCredentials(opts), args);
}

inline std::shared_ptr<grpc::Channel> plainChannel(const Handshake& h) {
  return grpc::CreateChannel(grpcTarget(h), grpc::InsecureChannelCredentials());
}

// A ClientContext serves one call and cannot be moved, hence a new one on the heap each time.
inline std::unique_ptr<grpc::ClientContext> callContext(
    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto ctx = std::make_unique<grpc::ClientContext>();
  ctx->set_deadline(std::chrono::system_clock::now() + timeout);
  return ctx;
}

}  // namespace plugin::testing
