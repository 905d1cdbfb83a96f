// The simulator's in-memory cloud: JSON objects per collection, in creation order,
// plus the timed transitions that move asynchronous objects along their states.
// One mutex guards everything; the dispatcher holds it for the whole of a handler,
// so handlers never lock.
//
// Links between objects (a volume's server, a group's members, a cloud IP's target)
// are answered from indexes built on first use, and rendered answers are kept (memo). Objects are changed in
// place through the pointers the non-const accessors hand out, so every such accessor counts as a change: it
// drops the indexes, and for the rest of the locked section (until the next beginSection()) links are looked
// up by scanning, since a pointer handed out earlier may still be written through.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sim {

using Json = nlohmann::json;
using TimePoint = std::chrono::system_clock::time_point;

// Random lower-case letters and digits from the system's secure generator, for
// identifiers, secrets and tokens. Thread-safe.
std::string randomToken(std::size_t length);

class State {
 public:
  std::mutex& mutex() const { return mutex_; }

  // nullptr when absent.
  Json* find(std::string_view collection, std::string_view id);
  const Json* find(std::string_view collection, std::string_view id) const;
  // Inserts or replaces by the object's "id"; returns the stored object.
  Json& put(std::string_view collection, Json object);
  bool erase(std::string_view collection, std::string_view id);
  // Objects of a collection in creation order.
  std::vector<Json*> all(std::string_view collection);
  std::vector<const Json*> all(std::string_view collection) const;
  std::vector<std::string> ids(std::string_view collection) const;
  // Objects of `collection` whose string `field` is `value`, or whose array `field`
  // holds it, in creation order.
  std::vector<const Json*> linked(std::string_view collection, std::string_view field,
                                  std::string_view value) const;
  // The text `make` returns, kept under `key` until the state next changes.
  std::string memo(const std::string& key, const std::function<std::string()>& make) const;
  // Called with the mutex just taken: no pointer from an earlier section is live.
  void beginSection() { writable_ = false; }

  // `prefix` + "-" + five lower-case letters or digits, unused in any collection.
  std::string newId(std::string_view prefix);
  // Runs `action` once the time `at` has come (at the next settle() at or after it).
  void schedule(TimePoint at, std::function<void(State&)> action);
  // Runs every scheduled action that is due, oldest first.
  void settle(TimePoint now);

 private:
  struct Collection {
    std::unordered_map<std::string, Json> objects;
    std::vector<std::string> order;
  };
  struct Pending {
    TimePoint at;
    std::uint64_t seq;
    std::function<void(State&)> action;
  };

  struct Index {
    std::uint64_t generation = 0;
    std::unordered_map<std::string, std::vector<const Json*>> byValue;
  };

  Collection* collection(std::string_view name);
  const Collection* collection(std::string_view name) const;
  // Every non-const access goes through here first.
  void touch() {
    ++generation_;
    writable_ = true;
  }

  mutable std::mutex mutex_;
  std::map<std::string, Collection, std::less<>> collections_;
  std::vector<Pending> pending_;
  std::uint64_t seq_ = 0;
  std::uint64_t generation_ = 1;
  bool writable_ = true;  // a non-const accessor was used in this section
  mutable std::unordered_map<std::string, Index> indexes_;
  mutable std::uint64_t memoGeneration_ = 0;
  mutable std::unordered_map<std::string, std::string> memos_;  // by collection + "/" + field
};

}  // namespace sim
