// The generic request operations behind every typed API operation: one JSON exchange,
// a 2xx status required, the answer decoded into the operation's record type.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_error.h"
#include "api/client.h"
#include "api/record_codec.h"

namespace api {

// "collection/id" or "collection/id/action". The identifier, wherever it came from (state,
// import, an answer), is one path segment: "/" and other characters with a meaning in URLs
// are escaped, and an identifier that is empty, "." or ".." is refused before any request.
[[nodiscard]] kx::Result<std::string> memberPath(std::string_view collection, std::string_view id,
                                                 std::string_view action = {});

// The body's JSON with one line feed after it.
template <class B>
[[nodiscard]] kx::Result<std::string> jsonReader(const B& body) {
  auto json = encodeJSON(body);
  if (!json) return json;
  json->push_back('\n');
  return json;
}

// A non-2xx status, or a body that does not decode into T, is an APIError naming the
// request's method.
template <class T>
[[nodiscard]] kx::Result<T> jsonResponse(std::string_view method, const net::HttpResponse& resp,
                                         DecodeMode mode) {
  if (auto err = newAPIError(resp)) {
    err->Method = std::string(method);
    return kx::fail(kx::Error::of(std::move(*err)));
  }
  auto value = decodeJSON<T>(resp.body, mode, resp.memory.get());
  if (!value) return kx::fail(kx::Error::of(decodeFailure(method, resp, std::move(value.error()))));
  return value;
}

template <class T>
[[nodiscard]] kx::Result<T> apiCommand(const kx::Context& ctx, const Client& client, std::string_view method,
                                       std::string_view path) {
  auto resp = client.exchange(ctx, method, path, std::nullopt);
  if (!resp) return kx::fail(std::move(resp.error()));
  return jsonResponse<T>(method, *resp, client.decodeMode());
}

// The answer to the body's JSON, whatever its status.
template <class B>
[[nodiscard]] kx::Result<net::HttpResponse> sendObject(const kx::Context& ctx, const Client& client,
                                                       std::string_view method, std::string_view path,
                                                       const B& body) {
  auto json = jsonReader(body);
  if (!json) return kx::fail(std::move(json.error()));
  return client.exchange(ctx, method, path, std::move(*json));
}

template <class T, class B>
[[nodiscard]] kx::Result<T> apiObject(const kx::Context& ctx, const Client& client, std::string_view method,
                                      std::string_view path, const B& body) {
  auto resp = sendObject(ctx, client, method, path, body);
  if (!resp) return kx::fail(std::move(resp.error()));
  return jsonResponse<T>(method, *resp, client.decodeMode());
}

template <class T>
[[nodiscard]] kx::Result<T> apiGet(const kx::Context& ctx, const Client& client, std::string_view path) {
  return apiCommand<T>(ctx, client, "GET", path);
}

template <class T>
[[nodiscard]] kx::Result<T> apiDelete(const kx::Context& ctx, const Client& client, std::string_view path) {
  return apiCommand<T>(ctx, client, "DELETE", path);
}

template <class T>
[[nodiscard]] kx::Result<T> apiPost(const kx::Context& ctx, const Client& client, std::string_view path) {
  return apiCommand<T>(ctx, client, "POST", path);
}

template <class T, class B>
[[nodiscard]] kx::Result<T> apiPost(const kx::Context& ctx, const Client& client, std::string_view path,
                                    const B& body) {
  return apiObject<T>(ctx, client, "POST", path, body);
}

template <class T>
[[nodiscard]] kx::Result<T> apiPut(const kx::Context& ctx, const Client& client, std::string_view path) {
  return apiCommand<T>(ctx, client, "PUT", path);
}

template <class T, class B>
[[nodiscard]] kx::Result<T> apiPut(const kx::Context& ctx, const Client& client, std::string_view path,
                                   const B& body) {
  return apiObject<T>(ctx, client, "PUT", path, body);
}

}  // namespace api
