// A TCP relay on loopback that adds a round trip to every connection, so that benchmarks can
// measure a distant cloud without touching the network stack (no tc/netem, which would slow
// every other test on the machine): each chunk is forwarded half a round trip after it
// arrived, and a new connection's first bytes wait one more round trip, as a TCP handshake
// would. Prints the port it listens on, then relays until killed.
// Usage: bench_delay_relay TARGET_PORT ROUND_TRIP_MS
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

int connectTo(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One direction of a connection: a reader stamps each chunk, a writer sends it when due.
class Lane {
 public:
  Lane(int from, int to, Clock::duration delay, Clock::duration firstExtra)
      : from_(from), to_(to), delay_(delay), firstExtra_(firstExtra) {}

  void run() {
    std::thread writer([this] { write(); });
    char buf[65536];
    bool first = true;
    for (;;) {
      ssize_t n = ::read(from_, buf, sizeof buf);
      std::lock_guard lock(mu_);
      Clock::time_point due = Clock::now() + delay_ + (first ? firstExtra_ : Clock::duration{});
      first = false;
      queue_.push_back({due, n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string()});
      ready_.notify_one();
      if (n <= 0) break;
    }
    writer.join();
  }

 private:
  struct Chunk {
    Clock::time_point due;
    std::string bytes;  // empty: the other side closed
  };

  void write() {
    for (;;) {
      std::unique_lock lock(mu_);
      ready_.wait(lock, [this] { return !queue_.empty(); });
      Chunk c = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      std::this_thread::sleep_until(c.due);
      if (c.bytes.empty()) {
        ::shutdown(to_, SHUT_WR);
        return;
      }
      for (std::size_t off = 0; off < c.bytes.size();) {
        ssize_t w = ::write(to_, c.bytes.data() + off, c.bytes.size() - off);
        if (w <= 0) {
          ::shutdown(from_, SHUT_RDWR);
          return;
        }
        off += static_cast<std::size_t>(w);
      }
    }
  }

  int from_, to_;
  Clock::duration delay_, firstExtra_;
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<Chunk> queue_;
};

void relay(int client, int target, std::chrono::microseconds roundTrip) {
  int server = connectTo(target);
  if (server < 0) {
    ::close(client);
    return;
  }
  for (int fd : {client, server}) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  Lane up(client, server, roundTrip / 2, roundTrip);
  Lane down(server, client, roundTrip / 2, {});
  std::thread t([&] { down.run(); });
  up.run();
  t.join();
  ::close(client);
  ::close(server);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TARGET_PORT ROUND_TRIP_MS\n", argv[0]);
    return 2;
  }
  const int target = std::atoi(argv[1]);
  const std::chrono::microseconds roundTrip(static_cast<long>(std::atof(argv[2]) * 1000));
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 1024) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror("listen");
    return 1;
  }
  std::printf("%d\n", ntohs(addr.sin_port));
  std::fflush(stdout);
  for (;;) {
    int client = ::accept(listener, nullptr, nullptr);
    if (client >= 0) std::thread(relay, client, target, roundTrip).detach();
  }
}
