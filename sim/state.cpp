/*
 * Holds JSON objects in named collections that remember insertion order, and answers lookups by id
 * or by field value. It also creates random ids and runs actions scheduled for a later time. No
 * locking is done here: the service and the simulator hold the state mutex around their calls.
 * Field indexes and memoised texts are used only while writable_ is false, and are rebuilt when
 * generation_ has changed.
 */
#include "sim/state.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cstdlib>

namespace sim {

State::Collection* State::collection(std::string_view name) {
  // Called even if the collection turns out not to exist, because the mutable pointer returned
  // lets the caller change objects unseen.
  touch();
  auto it = collections_.find(name);
  return it == collections_.end() ? nullptr : &it->second;
}

const State::Collection* State::collection(std::string_view name) const {
  auto it = collections_.find(name);
  return it == collections_.end() ? nullptr : &it->second;
}

Json* State::find(std::string_view coll, std::string_view id) {
  auto* c = collection(coll);
  if (c == nullptr) return nullptr;
  auto it = c->objects.find(std::string(id));
  return it == c->objects.end() ? nullptr : &it->second;
}

const Json* State::find(std::string_view coll, std::string_view id) const {
  auto* c = collection(coll);
  if (c == nullptr) return nullptr;
  auto it = c->objects.find(std::string(id));
  return it == c->objects.end() ? nullptr : &it->second;
}

Json& State::put(std::string_view coll, Json object) {
  touch();
  auto it = collections_.find(coll);
  if (it == collections_.end()) it = collections_.emplace(std::string(coll), Collection{}).first;
  auto& c = it->second;
  // Taken before the object is moved into the map.
  std::string id = object.value("id", "");
  auto [pos, inserted] = c.objects.insert_or_assign(id, std::move(object));
  // Replacing keeps the original position: storing a, b, then a again leaves the order a, b.
  if (inserted) c.order.push_back(id);
  return pos->second;
}

bool State::erase(std::string_view coll, std::string_view id) {
  auto* c = collection(coll);
  if (c == nullptr || c->objects.erase(std::string(id)) == 0) return false;
  // Map and order must stay in step; an id left in the order would make at() throw in all().
  std::erase(c->order, id);
  return true;
}

std::vector<Json*> State::all(std::string_view coll) {
  std::vector<Json*> out;
  if (auto* c = collection(coll)) {
    out.reserve(c->order.size());
    for (const auto& id : c->order) out.push_back(&c->objects.at(id));
  }
  return out;
}

std::vector<const Json*> State::all(std::string_view coll) const {
  std::vector<const Json*> out;
  if (auto* c = collection(coll)) {
    out.reserve(c->order.size());
    for (const auto& id : c->order) out.push_back(&c->objects.at(id));
  }
  return out;
}

std::vector<std::string> State::ids(std::string_view coll) const {
  auto* c = collection(coll);
  return c == nullptr ? std::vector<std::string>{} : c->order;
}

namespace {

// Calls `each` with every text `field` holds: itself when a string, its strings when an array.
template <class F>
void forEachValue(const Json& object, std::string_view field, F&& each) {
  auto it = object.find(field);
  if (it == object.end()) return;
  if (it->is_string()) {
    each(it->get_ref<const std::string&>());
  } else if (it->is_array()) {
    for (const auto& e : *it) {
      if (e.is_string()) each(e.get_ref<const std::string&>());
    }
  }
}

}  // namespace

std::vector<const Json*> State::linked(std::string_view coll, std::string_view field,
                                       std::string_view value) const {
  std::vector<const Json*> out;
  // While writable, objects may be changed through pointers already handed out, so an index could
  // be stale; scan the collection instead.
  if (writable_) {
    for (const Json* o : all(coll)) {
      bool hit = false;
      forEachValue(*o, field, [&](const std::string& v) { hit = hit || v == value; });
      if (hit) out.push_back(o);
    }
    return out;
  }
  // There is one index per collection and field, such as "collaborations/_account", built on first
  // use and reused while the generation stays the same.
  std::string key = std::string(coll) + "/" + std::string(field);
  Index& index = indexes_[key];
  if (index.generation != generation_) {
    index.byValue.clear();
    for (const Json* o : all(coll)) {
      // An array naming the same value twice still links the object once.
      forEachValue(*o, field, [&](const std::string& v) {
        auto& list = index.byValue[v];
        // Looking at the last entry is enough, because one object's values are finished before the
        // next object starts.
        if (list.empty() || list.back() != o) list.push_back(o);
      });
    }
    index.generation = generation_;
  }
  if (auto hit = index.byValue.find(std::string(value)); hit != index.byValue.end()) out = hit->second;
  return out;
}

// Texts are cached by key alone, so the key must cover whatever the text depends on besides the
// state itself.
std::string State::memo(const std::string& key, const std::function<std::string()>& make) const {
  if (writable_) return make();
  if (memoGeneration_ != generation_) {
    memos_.clear();
    memoGeneration_ = generation_;
  }
  auto it = memos_.find(key);
  if (it == memos_.end()) {
    std::string text = make();
    // `make` may itself reach for writing; then the text must not outlive the call.
    if (writable_) return text;
    it = memos_.emplace(key, std::move(text)).first;
  }
  return it->second;
}

std::string randomToken(std::size_t length) {
  static constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  out.reserve(length);
  unsigned char buf[64];
  // Rejected bytes can leave a block short, so further blocks are drawn until the length is
  // reached.
  while (out.size() < length) {
    if (RAND_bytes(buf, sizeof buf) != 1) std::abort();  // no entropy: nothing sound to hand out
    // Without the rejection, bytes 252 to 255 would map to a, b, c and d, giving those four an
    // eighth chance against seven for the others.
    for (unsigned char b : buf) {
      // 252 = 7 * 36: reject the tail so every character is equally likely.
      if (b < 252 && out.size() < length) out += alphabet[b % alphabet.size()];
    }
  }
  return out;
}

// Checks across collections, so an id is unique in the whole state and not just in its own kind.
// Prefix "srv" gives "srv-" plus five characters. The id is not reserved: it counts as used only
// once an object is stored under it.
std::string State::newId(std::string_view prefix) {
  for (;;) {
    std::string id = std::string(prefix) + "-" + randomToken(5);
    bool used =
        std::ranges::any_of(collections_, [&](const auto& kv) { return kv.second.objects.contains(id); });
    if (!used) return id;
  }
}

void State::schedule(TimePoint at, std::function<void(State&)> action) {
  pending_.push_back(Pending{at, seq_++, std::move(action)});
}

// Runs due actions by time, then by scheduling order: actions at 10, 5 and 10 run as second,
// first, third. One due exactly at `now` runs too.
void State::settle(TimePoint now) {
  while (!pending_.empty()) {
    auto due = std::ranges::min_element(pending_, [](const Pending& a, const Pending& b) {
      return a.at != b.at ? a.at < b.at : a.seq < b.seq;
    });
    if (due->at > now) return;
    // Moved out and erased before running, because the action may add to pending_ and invalidate
    // `due`. The loop searches afresh, so a newly added action that is already due runs in this
    // same call.
    auto action = std::move(due->action);
    pending_.erase(due);
    action(*this);  // may schedule more
  }
}

}  // namespace sim
