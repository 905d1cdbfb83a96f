// The admin interface under /_sim/: request log, fault rules, timing knobs, seeding and
// state inspection for tests that drive the simulator from another process.
#include <chrono>

#include "sim/service.h"

namespace sim {

namespace {

// Headers go out as an array of [name, value] pairs, not as an object, so a header sent twice
// shows up twice and the order of r.headers is kept.
Json loggedToJson(const LoggedRequest& r) {
  Json headers = Json::array();
  for (const auto& [k, v] : r.headers) headers.push_back(Json::array({k, v}));
  return Json{{"method", r.method}, {"path", r.path}, {"raw_path", r.rawPath}, {"query", r.query},
              {"headers", headers}, {"body", r.body}, {"status", r.status},    {"connection", r.connection}};
}

// Turns the body of a fault request into a rule. Only "path" is required; an absent optional key
// takes the default written beside it, so {"path": "/x"} gives a rule with count 1, status 0 and
// no delay.
std::optional<FaultRule> faultFromJson(const Json& j) {
  if (!j.is_object() || !j.contains("path")) return std::nullopt;
  FaultRule rule;
  // value() and get() throw when a key is present with the wrong type, such as "count": "two". The
  // catch turns that into nullopt, which the caller answers with 400.
  try {
    rule.method = j.value("method", "");
    rule.pathPattern = j.at("path").get<std::string>();
    rule.count = j.value("count", 1);
    rule.status = j.value("status", 0);
    // A string body is used as it stands, while any other JSON is written out as text, so a test
    // can send {"body": {"a": 1}} without escaping it.
    rule.body = j.contains("body") && !j["body"].is_string() ? j["body"].dump() : j.value("body", "");
    rule.location = j.value("location", "");
    rule.delay = std::chrono::milliseconds(j.value("delay_ms", 0));
    rule.dropConnection = j.value("drop", false);
    rule.malformedBody = j.value("malformed", false);
    rule.afterServing = j.value("after", false);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return rule;
}

}  // namespace

void serveAdminRequest(Service& service, const httplib::Request& req, httplib::Response& res) {
  const std::string& path = req.path;
  const std::string& method = req.method;
  // An empty body counts as {}, so GET and DELETE requests pass. With exceptions turned off, bad
  // JSON comes back as a discarded value, and it is refused here before the path is looked at.
  Json body = req.body.empty() ? Json::object() : Json::parse(req.body, nullptr, false);
  if (body.is_discarded()) {
    sendJson(res, 400, Json{{"error", "the body is not JSON"}});
    return;
  }
  if (path == "/_sim/requests" && method == "GET") {
    Json out = Json::array();
    for (const auto& r : service.requests()) out.push_back(loggedToJson(r));
    sendJson(res, 200, out);
  } else if (path == "/_sim/requests" && method == "DELETE") {
    service.clearRequests();
    sendJson(res, 200, Json::object());
  } else if (path == "/_sim/faults" && method == "POST") {
    auto rule = faultFromJson(body);
    if (!rule) {
      sendJson(res, 400,
               Json{{"error",
                     "a fault needs \"path\" (a regex) and optional method, count, status, "
                     "body, location, delay_ms, drop, malformed, after"}});
      return;
    }
    if (auto st = service.addFault(std::move(*rule)); !st) {
      sendJson(res, 400, Json{{"error", st.error().message()}});
      return;
    }
    sendJson(res, 201, Json::object());
  } else if (path == "/_sim/faults" && method == "DELETE") {
    service.clearFaults();
    sendJson(res, 200, Json::object());
  } else if (path == "/_sim/settings" && method == "POST") {
    // A setting that is absent or not an integer is skipped without an error. The answer reports
    // the values now in force, so the caller can see what was taken.
    if (body.contains("state_delay_ms") && body["state_delay_ms"].is_number_integer()) {
      service.setStateDelay(std::chrono::milliseconds(body["state_delay_ms"].get<long long>()));
    }
    if (body.contains("token_expires_in") && body["token_expires_in"].is_number_integer()) {
      service.setTokenExpiresIn(body["token_expires_in"].get<int>());
    }
    sendJson(res, 200,
             Json{{"state_delay_ms", service.stateDelay().count()},
                  {"token_expires_in", service.tokenExpiresIn()}});
  } else if (path == "/_sim/seed" && method == "POST") {
    // The lock is held across the whole load. loadSeed takes the raw request text, not the value
    // parsed above.
    std::lock_guard lock(service.state.mutex());
    if (auto st = service.loadSeed(req.body); !st) {
      sendJson(res, 400, Json{{"error", st.error().message()}});
      return;
    }
    sendJson(res, 200, Json::object());
  } else if (path.starts_with("/_sim/objects/") && method == "GET") {
    // What follows the prefix is a collection, or a collection and an id split at the first slash.
    // Ids may contain slashes themselves: "containers/acc/web" looks up "acc/web" in "containers".
    std::string rest = path.substr(std::string_view("/_sim/objects/").size());
    std::lock_guard lock(service.state.mutex());
    service.state.settle(service.now());
    auto slash = rest.find('/');
    if (slash == std::string::npos) {
      sendJson(res, 200, Json(service.state.ids(rest)));
      return;
    }
    const Json* o = service.state.find(rest.substr(0, slash), rest.substr(slash + 1));
    if (o == nullptr) {
      sendJson(res, 404, Json{{"error", "no such object"}});
      return;
    }
    // Secrets stay inside the process even for the admin.
    Json shown = *o;
    // The mask is written to the copy, so the stored object keeps its real values. A key the
    // object lacks is not added.
    for (const char* k : {"_secret", "_password"}) {
      if (shown.contains(k)) shown[k] = "***";
    }
    sendJson(res, 200, shown);
  } else {
    sendJson(res, 404, Json{{"error", "unknown admin request"}});
  }
}

}  // namespace sim
