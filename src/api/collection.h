// The verbs every collection shares, each one request below the collection's path:
// list, get, create, update, destroy, lock and unlock, plus the POST actions on one
// member. Included by the collections' source files only.
#pragma once

#include <string_view>
#include <vector>

#include "api/request.h"

namespace api {

template <class R>
struct Collection {
  std::string_view path;

  // A JSON null decodes to an empty list.
  [[nodiscard]] kx::Result<std::vector<R>> list(const Client& client, const kx::Context& ctx) const {
    return apiGet<std::vector<R>>(ctx, client, path);
  }
  [[nodiscard]] kx::Result<R> get(const Client& client, const kx::Context& ctx, std::string_view id) const {
    return atMember(id, {}, [&](const std::string& p) { return apiGet<R>(ctx, client, p); });
  }
  // An answer without the new object's identifier fails: nothing could track the object.
  template <class O>
  [[nodiscard]] kx::Result<R> create(const Client& client, const kx::Context& ctx, const O& options) const {
    auto resp = sendObject(ctx, client, "POST", path, options);
    if (!resp) return kx::fail(std::move(resp.error()));
    auto object = jsonResponse<R>("POST", *resp, client.decodeMode());
    if (object && object->ID.empty()) {
      NoIdentifierError e;
      e.Method = "POST";
      e.RequestURL = resp->url;
      return kx::fail(kx::Error::of(std::move(e)));
    }
    return object;
  }
  // The options' ID names the member; it is never part of the body.
  template <class O>
  [[nodiscard]] kx::Result<R> update(const Client& client, const kx::Context& ctx, const O& options) const {
    return atMember(options.ID, {}, [&](const std::string& p) { return apiPut<R>(ctx, client, p, options); });
  }
  [[nodiscard]] kx::Result<R> destroy(const Client& client, const kx::Context& ctx,
                                      std::string_view id) const {
    return atMember(id, {}, [&](const std::string& p) { return apiDelete<R>(ctx, client, p); });
  }
  [[nodiscard]] kx::Result<R> lock(const Client& client, const kx::Context& ctx, std::string_view id) const {
    return atMember(id, "lock_resource", [&](const std::string& p) { return apiPut<R>(ctx, client, p); });
  }
  [[nodiscard]] kx::Result<R> unlock(const Client& client, const kx::Context& ctx,
                                     std::string_view id) const {
    return atMember(id, "unlock_resource", [&](const std::string& p) { return apiPut<R>(ctx, client, p); });
  }
  // POST path/id/name with an empty body.
  [[nodiscard]] kx::Result<R> action(const Client& client, const kx::Context& ctx, std::string_view id,
                                     std::string_view name) const {
    return atMember(id, name, [&](const std::string& p) { return apiPost<R>(ctx, client, p); });
  }
  // POST path/id/name with the body's JSON.
  template <class B>
  [[nodiscard]] kx::Result<R> action(const Client& client, const kx::Context& ctx, std::string_view id,
                                     std::string_view name, const B& body) const {
    return atMember(id, name, [&](const std::string& p) { return apiPost<R>(ctx, client, p, body); });
  }

 private:
  // Refused before any request when the identifier cannot be one path segment.
  template <class Send>
  [[nodiscard]] kx::Result<R> atMember(std::string_view id, std::string_view action, Send send) const {
    auto member = memberPath(path, id, action);
    if (!member) return kx::fail(std::move(member.error()));
    return send(*member);
  }
};

}  // namespace api
