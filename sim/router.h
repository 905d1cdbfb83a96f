// Routing of simulator requests, and the toolkit collection handlers are written with.
//
// How a collection plugs in: a file under sim/collections/ defines one of the
// registration functions declared in sim/collections/registry.h and adds its routes:
//
//   void registerComputeCollections(Router& r) {
//     r.add("GET", "/1.0/servers", [](Call& c) { return ok(c.listOwned("servers")); });
//     r.add("GET", "/1.0/servers/{id}", [](Call& c) -> Reply {
//       Json* s = c.owned("servers", c.param("id"));
//       if (s == nullptr) return notFound("server");
//       return ok(*s);
//     });
//     r.add("POST", "/1.0/servers", [](Call& c) -> Reply {
//       Json s = c.newRecord("servers", "srv", "server");
//       s["status"] = "creating";
//       c.transition("servers", s["id"], "status", "active");   // after the state delay
//       return accepted(c.state.put("servers", std::move(s)));
//     });
//   }
//
// Every route under /1.0/ is reached only with a valid bearer token, and `Call`
// already carries the acting account. Handlers run with the state lock held (no
// locking of their own, no blocking). Objects are stored in their answer shape;
// keys beginning with "_" are internal (owner "_account", secrets) and are stripped
// from every answer, so a handler may return a stored object as it is.
#pragma once

#include <httplib.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sim/state.h"

namespace sim {

class Service;

// Who a bearer token was issued to.
struct Principal {
  enum class Kind { None, ApiClient, User };
  Kind kind = Kind::None;
  std::string id;           // cli-... or usr-...
  std::string application;  // app-... for user tokens
  std::vector<std::string> scopes;
};

struct Reply {
  int status = 200;
  Json body;  // sent as JSON unless `raw` is set
  std::optional<std::string> raw;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
};

Reply ok(Json body);
Reply created(Json body);
Reply accepted(Json body);
Reply noContent();
// {"error_name": name, "errors": errors}
Reply apiError(int status, std::string_view name, std::vector<std::string> errors);
// 404 for an object of the given resource type.
Reply notFound(std::string_view resourceType);
// 422 with the validation messages.
Reply unprocessable(std::vector<std::string> errors);

struct Call {
  const httplib::Request& http;
  std::unordered_map<std::string, std::string> params;  // {name} segments of the route
  Json body;                                            // the parsed JSON body; null when there is none
  std::string account;                                  // the acting account (routes under /1.0/)
  Principal principal;
  State& state;
  Service& service;

  std::string param(std::string_view name) const;
  TimePoint now() const;
  // RFC 3339 text ("2026-01-02T03:04:05Z") of now() or of `t`.
  std::string timestamp() const;
  static std::string timestamp(TimePoint t);
  // The object's URL, e.g. "<root>1.0/servers/srv-abcde".
  std::string url(std::string_view collection, std::string_view id) const;

  // Runs `action` once the state delay has passed (on the next request after it).
  void later(std::function<void(State&)> action) const;
  // After the state delay, sets `field` of the object to `value` if it still exists.
  void transition(std::string_view collection, std::string_view id, std::string_view field, Json value) const;
  // After the state delay, removes the object.
  void removeLater(std::string_view collection, std::string_view id) const;

  // An object of the acting account (or one without owner, e.g. public images).
  Json* owned(std::string_view collection, std::string_view id);
  // Every object of the collection that owned() would find, in creation order.
  Json listOwned(std::string_view collection);
  // The same objects, read-only (a list answer renders them without copying twice).
  std::vector<const Json*> visible(std::string_view collection) const;
  // The answer listing what visible() holds, each object rendered by `render`; each
  // object's text is kept until the state next changes, so repeated lists cost little.
  Reply listOf(std::string_view collection, const std::function<Json(Call&, const Json&)>& render);
  // Any object by identifier, read-only; nullptr when absent. Reading through here
  // (not state.find) keeps the state's link indexes usable for the call.
  const Json* lookup(std::string_view collection, std::string_view id) const;
  // A fresh object: id, url, resource_type, created_at, and owner "_account".
  Json newRecord(std::string_view collection, std::string_view idPrefix, std::string_view resourceType);
  // The small nested form of another object ({id, url, resource_type} and `keys`),
  // or null when it does not exist.
  Json summary(std::string_view collection, std::string_view id,
               std::initializer_list<const char*> keys = {}) const;
};

using Handler = std::function<Reply(Call&)>;

class Router {
 public:
  // `pattern` is a path whose segments are literals or "{name}" captures; a last
  // segment "{name*}" captures the rest of the path. Trailing slashes do not matter.
  void add(std::string method, std::string_view pattern, Handler handler);

  struct Match {
    const Handler* handler = nullptr;
    std::unordered_map<std::string, std::string> params;
  };
  // nullopt when no route has this path; a Match without handler when the path is
  // known but not the method.
  std::optional<Match> match(std::string_view method, std::string_view path) const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;
    Handler handler;
  };
  std::vector<Route> routes_;
};

// Compact JSON text of `value` without the internal "_" keys, at every depth. Never
// throws: text that is not valid UTF-8 is passed through as it is.
std::string publicJSON(const Json& value);

}  // namespace sim
