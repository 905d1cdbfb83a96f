#include "sim/object_store.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "sim/service.h"

namespace sim {

namespace {

constexpr std::string_view kDefaultPolicy = "Policy-0";
constexpr std::array kPolicies = {"Policy-0", "Reduced-Redundancy"};
// Container headers kept as they are sent, in lower case.
constexpr std::array kSystemHeaders = {"x-container-read",    "x-container-write",   "x-container-sync-to",
                                       "x-container-sync-key", "x-versions-location", "x-history-location"};
constexpr std::string_view kMetaPrefix = "x-container-meta-";
constexpr std::string_view kRemoveMetaPrefix = "x-remove-container-meta-";
constexpr std::string_view kRemovePrefix = "x-remove-";
constexpr std::size_t kMaxMetaName = 128;
constexpr std::size_t kMaxMetaValue = 256;
constexpr std::size_t kMaxMetaCount = 90;

std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// "x-container-meta-web-index" -> "X-Container-Meta-Web-Index", as Swift answers.
std::string titleCase(std::string_view s) {
  std::string out(s);
  bool start = true;
  for (auto& ch : out) {
    ch = start ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch)))
               : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    start = ch == '-';
  }
  return out;
}

std::string swiftTimestamp(TimePoint t) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld.%05lld", static_cast<long long>(us / 1000000),
                static_cast<long long>((us % 1000000) / 10));
  return buf;
}

std::string transId(TimePoint t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%010llx", static_cast<unsigned long long>(
                                                std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count()));
  std::string hex;
  for (char c : randomToken(21)) hex += "0123456789abcdef"[static_cast<unsigned char>(c) % 16];
  return "tx" + hex + "-" + buf;
}

std::string md5Hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr);
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", digest[i]);
    out += b;
  }
  return out;
}

Reply swiftReply(Call& c, int status, std::string body = "", std::string contentType = "text/html; charset=UTF-8") {
  Reply r;
  r.status = status;
  r.raw = std::move(body);
  r.contentType = std::move(contentType);
  std::string tx = transId(c.now());
  r.headers = {{"X-Trans-Id", tx}, {"X-Openstack-Request-Id", tx}};
  return r;
}

Reply swiftError(Call& c, int status) {
  switch (status) {
    case 400: return swiftReply(c, 400, "<html><h1>Bad Request</h1><p>The server could not comply with the request since it is either malformed or otherwise incorrect.</p></html>");
    case 401: return swiftReply(c, 401, "<html><h1>Unauthorized</h1><p>This server could not verify that you are authorized to access the document you requested.</p></html>");
    case 403: return swiftReply(c, 403, "<html><h1>Forbidden</h1><p>Access was denied to this resource.</p></html>");
    case 404: return swiftReply(c, 404, "<html><h1>Not Found</h1><p>The resource could not be found.</p></html>");
    case 409: return swiftReply(c, 409, "<html><h1>Conflict</h1><p>There was a conflict when trying to complete your request.</p></html>");
    default: return swiftReply(c, status);
  }
}

Reply badRequest(Call& c, std::string message) { return swiftReply(c, 400, std::move(message), "text/plain; charset=UTF-8"); }

// Checks the token and that it reaches the account of the path; nullopt when allowed.
std::optional<Reply> refuse(Call& c) {
  std::string token = c.http.get_header_value("X-Auth-Token");
  auto principal = token.empty() ? std::nullopt : c.service.tokens.access(token, c.now());
  if (!principal) return swiftError(c, 401);
  if (!principal->scopes.empty() && std::ranges::find(principal->scopes, "coffra") == principal->scopes.end()) {
    return swiftError(c, 403);
  }
  std::string account = c.param("account");
  auto acting = c.service.actingAccount(*principal, account);
  if (!acting || *acting != account) return swiftError(c, 403);
  c.account = account;
  c.principal = *principal;
  return std::nullopt;
}

Json* container(Call& c) { return c.state.find("containers", containerKey(c.account, c.param("container"))); }

long long bytesUsed(const Json& cont) {
  long long total = 0;
  for (const auto& [name, obj] : cont["objects"].items()) total += obj.value("bytes", 0LL);
  return total;
}

void containerHeaders(Reply& r, const Json& cont) {
  r.headers.emplace_back("X-Container-Object-Count", std::to_string(cont["objects"].size()));
  r.headers.emplace_back("X-Container-Bytes-Used", std::to_string(bytesUsed(cont)));
  r.headers.emplace_back("X-Timestamp", cont.value("timestamp", ""));
  r.headers.emplace_back("X-Put-Timestamp", cont.value("put_timestamp", ""));
  r.headers.emplace_back("X-Storage-Policy", cont.value("policy", ""));
  r.headers.emplace_back("Accept-Ranges", "bytes");
  for (const auto& [k, v] : cont["headers"].items()) r.headers.emplace_back(titleCase(k), v.get<std::string>());
  for (const auto& [k, v] : cont["meta"].items()) {
    r.headers.emplace_back("X-Container-Meta-" + titleCase(k), v.get<std::string>());
  }
}

// The HTTP library percent-decodes header values on arrival. Metadata values travel
// percent-encoded as URL path segments, so encoding them again restores what the
// client sent.
std::string encodeMetaValue(std::string_view value) {
  static constexpr std::string_view kept = "-_.~$&+:=@";
  std::string out;
  for (unsigned char ch : value) {
    if (std::isalnum(ch) || kept.find(static_cast<char>(ch)) != std::string_view::npos) {
      out += static_cast<char>(ch);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", ch);
      out += buf;
    }
  }
  return out;
}

// Applies the container headers of a PUT or POST; an error text when they are refused.
std::optional<std::string> applyHeaders(const httplib::Request& req, Json& cont) {
  Json headers = cont["headers"];
  Json meta = cont["meta"];
  bool versions = false, history = false;
  for (const auto& [rawName, value] : req.headers) {
    std::string name = lower(rawName);
    if (name.starts_with(kMetaPrefix)) {
      std::string key = name.substr(kMetaPrefix.size());
      if (key.empty()) continue;
      if (key.size() > kMaxMetaName) return "Metadata name too long; max " + std::to_string(kMaxMetaName);
      if (value.size() > kMaxMetaValue) return "Metadata value longer than " + std::to_string(kMaxMetaValue);
      if (value.empty()) meta.erase(key);
      else meta[key] = encodeMetaValue(value);
    } else if (name.starts_with(kRemoveMetaPrefix)) {
      meta.erase(name.substr(kRemoveMetaPrefix.size()));
    } else if (std::ranges::find(kSystemHeaders, name) != kSystemHeaders.end()) {
      if (name == "x-versions-location" && !value.empty()) versions = true;
      if (name == "x-history-location" && !value.empty()) history = true;
      if (value.empty()) headers.erase(name);
      else headers[name] = value;
    } else if (name.starts_with(kRemovePrefix)) {
      std::string target = "x-" + name.substr(kRemovePrefix.size());
      if (std::ranges::find(kSystemHeaders, target) != kSystemHeaders.end()) headers.erase(target);
    }
  }
  if (versions && history) return "Only one of X-Versions-Location or X-History-Location may be specified";
  // Versioning has one mode at a time: choosing one drops the other.
  if (versions) headers.erase("x-history-location");
  if (history) headers.erase("x-versions-location");
  if (meta.size() > kMaxMetaCount) return "Too many metadata items; max " + std::to_string(kMaxMetaCount);
  cont["headers"] = std::move(headers);
  cont["meta"] = std::move(meta);
  return std::nullopt;
}

bool validContainerName(std::string_view name) { return !name.empty() && name.size() <= 256 && name.find('/') == std::string_view::npos; }

Reply putContainer(Call& c) {
  if (auto r = refuse(c)) return *r;
  std::string name = c.param("container");
  if (!validContainerName(name)) return badRequest(c, "Invalid container name");
  std::string policy = c.http.get_header_value("X-Storage-Policy");
  if (!policy.empty() && std::ranges::find(kPolicies, policy) == kPolicies.end()) {
    return badRequest(c, "Invalid X-Storage-Policy '" + policy + "'");
  }
  Json* existing = container(c);
  std::string now = swiftTimestamp(c.now());
  if (existing != nullptr) {
    if (!policy.empty() && policy != existing->value("policy", "")) return swiftError(c, 409);
    Json updated = *existing;
    if (auto err = applyHeaders(c.http, updated)) return badRequest(c, *err);
    updated["put_timestamp"] = now;
    *existing = std::move(updated);
    return swiftReply(c, 202);
  }
  Json cont{{"id", containerKey(c.account, name)},
            {"name", name},
            {"_account", c.account},
            {"timestamp", now},
            {"put_timestamp", now},
            {"policy", policy.empty() ? std::string(kDefaultPolicy) : policy},
            {"headers", Json::object()},
            {"meta", Json::object()},
            {"objects", Json::object()}};
  if (auto err = applyHeaders(c.http, cont)) return badRequest(c, *err);
  c.state.put("containers", std::move(cont));
  return swiftReply(c, 201);
}

Reply postContainer(Call& c) {
  if (auto r = refuse(c)) return *r;
  Json* cont = container(c);
  if (cont == nullptr) return swiftError(c, 404);
  Json updated = *cont;
  if (auto err = applyHeaders(c.http, updated)) return badRequest(c, *err);
  *cont = std::move(updated);
  return swiftReply(c, 204);
}

Reply headContainer(Call& c) {
  if (auto r = refuse(c)) return *r;
  Json* cont = container(c);
  if (cont == nullptr) return swiftError(c, 404);
  Reply r = swiftReply(c, 204, "", "text/plain; charset=utf-8");
  containerHeaders(r, *cont);
  return r;
}

Reply getContainer(Call& c) {
  if (auto r = refuse(c)) return *r;
  Json* cont = container(c);
  if (cont == nullptr) return swiftError(c, 404);
  bool json = c.http.get_param_value("format") == "json";
  std::string body;
  Json list = Json::array();
  for (const auto& [name, obj] : (*cont)["objects"].items()) {
    body += name + "\n";
    list.push_back(Json{{"name", name}, {"bytes", obj["bytes"]}, {"hash", obj["hash"]},
                        {"content_type", obj["content_type"]}, {"last_modified", obj["last_modified"]}});
  }
  Reply r = json ? swiftReply(c, 200, list.dump(), "application/json; charset=utf-8")
                 : swiftReply(c, body.empty() ? 204 : 200, body, "text/plain; charset=utf-8");
  containerHeaders(r, *cont);
  return r;
}

Reply deleteContainer(Call& c) {
  if (auto r = refuse(c)) return *r;
  Json* cont = container(c);
  if (cont == nullptr) return swiftError(c, 404);
  if (!(*cont)["objects"].empty()) return swiftError(c, 409);
  c.state.erase("containers", containerKey(c.account, c.param("container")));
  return swiftReply(c, 204);
}

Reply putObject(Call& c) {
  if (auto r = refuse(c)) return *r;
  std::string type = c.http.get_header_value("Content-Type");
  if (!storeObject(c.state, c.account, c.param("container"), c.param("object"), c.http.body,
                   type.empty() ? "application/octet-stream" : type, c.now())) {
    return swiftError(c, 404);
  }
  Reply r = swiftReply(c, 201);
  r.headers.emplace_back("Etag", md5Hex(c.http.body));
  return r;
}

Reply getObject(Call& c) {
  if (auto r = refuse(c)) return *r;
  Json* cont = container(c);
  if (cont == nullptr || !(*cont)["objects"].contains(c.param("object"))) return swiftError(c, 404);
  const Json& obj = (*cont)["objects"][c.param("object")];
  Reply r = swiftReply(c, 200, obj.value("content", ""), obj.value("content_type", ""));
  r.headers.emplace_back("Etag", obj.value("hash", ""));
  return r;
}

Reply deleteObject(Call& c) {
  if (auto r = refuse(c)) return *r;
  Json* cont = container(c);
  if (cont == nullptr || (*cont)["objects"].erase(c.param("object")) == 0) return swiftError(c, 404);
  return swiftReply(c, 204);
}

Reply account(Call& c) {
  if (auto r = refuse(c)) return *r;
  std::string prefix = c.account + "/";
  std::string body;
  Json list = Json::array();
  long long bytes = 0, objects = 0, count = 0;
  for (const Json* cont : c.state.all("containers")) {
    if (cont->value("_account", "") != c.account) continue;
    body += cont->value("name", "") + "\n";
    long long used = bytesUsed(*cont);
    list.push_back(Json{{"name", cont->value("name", "")}, {"count", (*cont)["objects"].size()}, {"bytes", used}});
    bytes += used;
    objects += static_cast<long long>((*cont)["objects"].size());
    ++count;
  }
  bool json = c.http.get_param_value("format") == "json";
  Reply r = c.http.method == "HEAD" ? swiftReply(c, 204)
            : json                  ? swiftReply(c, 200, list.dump(), "application/json; charset=utf-8")
                                    : swiftReply(c, body.empty() ? 204 : 200, body, "text/plain; charset=utf-8");
  r.headers.emplace_back("X-Account-Container-Count", std::to_string(count));
  r.headers.emplace_back("X-Account-Object-Count", std::to_string(objects));
  r.headers.emplace_back("X-Account-Bytes-Used", std::to_string(bytes));
  return r;
}

}  // namespace

std::string containerKey(std::string_view account, std::string_view container) {
  return std::string(account) + "/" + std::string(container);
}

bool storeObject(State& state, std::string_view account, std::string_view container, std::string_view name,
                 std::string_view content, std::string_view contentType, TimePoint now) {
  Json* cont = state.find("containers", containerKey(account, container));
  if (cont == nullptr) return false;
  (*cont)["objects"][std::string(name)] = Json{{"bytes", content.size()},
                                               {"hash", md5Hex(content)},
                                               {"content", std::string(content)},
                                               {"content_type", contentType},
                                               {"last_modified", Call::timestamp(now)}};
  return true;
}

void registerObjectStore(Router& router) {
  router.add("GET", "/v1/{account}", account);
  router.add("HEAD", "/v1/{account}", account);
  router.add("PUT", "/v1/{account}/{container}", putContainer);
  router.add("POST", "/v1/{account}/{container}", postContainer);
  router.add("HEAD", "/v1/{account}/{container}", headContainer);
  router.add("GET", "/v1/{account}/{container}", getContainer);
  router.add("DELETE", "/v1/{account}/{container}", deleteContainer);
  router.add("PUT", "/v1/{account}/{container}/{object*}", putObject);
  router.add("GET", "/v1/{account}/{container}/{object*}", getObject);
  router.add("HEAD", "/v1/{account}/{container}/{object*}", getObject);
  router.add("DELETE", "/v1/{account}/{container}/{object*}", deleteObject);
}

}  // namespace sim
