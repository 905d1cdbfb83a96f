// The simulator's in-memory cloud: JSON objects per collection, in creation order,
// plus the timed transitions that move asynchronous objects along their states.
// One mutex guards everything; the dispatcher holds it for the whole of a handler,
// so handlers never lock.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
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

  Collection* collection(std::string_view name);
  const Collection* collection(std::string_view name) const;

  mutable std::mutex mutex_;
  std::map<std::string, Collection, std::less<>> collections_;
  std::vector<Pending> pending_;
  std::uint64_t seq_ = 0;
};

}  // namespace sim
