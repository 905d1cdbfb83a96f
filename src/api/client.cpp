/*
 * Builds JSON requests below a base URL and sends them through the shared HTTP client. An exchange
 * resolves the path, sets the headers and returns the response whatever its status, leaving its
 * judgement to the caller. The token methods go straight to the token source and take no part in
 * an exchange.
 */
#include "api/client.h"

namespace api {

Client::Client(net::URL baseURL, std::shared_ptr<const net::HttpClient> http,
               std::shared_ptr<const net::oauth2::TokenSource> tokens)
    : baseURL_(std::move(baseURL)), http_(std::move(http)), tokens_(std::move(tokens)) {}

kx::Result<std::string> Client::extractTokenID(const kx::Context& ctx) const {
  auto token = currentToken(ctx);
  if (!token) return kx::fail(token.error());
  return token->accessToken;
}

kx::Result<net::oauth2::Token> Client::currentToken(const kx::Context&) const { return tokens_->token(); }

// The refused token is passed on so the source can tell whether its current one is already newer.
kx::Result<std::string> Client::renewTokenID(const kx::Context&, const std::string& rejected) const {
  auto token = tokens_->renew(rejected);
  if (!token) return kx::fail(token.error());
  return token->accessToken;
}

kx::Result<net::HttpRequest> Client::jsonRequest(std::string_view method, std::string_view path,
                                                 const std::optional<std::string>& jsonBody) const {
  auto ref = net::URL::parse(path);
  if (!ref) return kx::fail(ref.error());
  net::URL url = baseURL_.resolveReference(*ref);
  // Resolving takes the query from the reference, which would drop the base's account query, so it
  // is put back.
  url.rawQuery = baseURL_.rawQuery;
  url.hasQuery = baseURL_.hasQuery;
  net::HttpRequest req;
  req.method = std::string(method);
  req.url = url.str();
  if (jsonBody) req.body = *jsonBody;
  req.headers.set("Accept", "application/json");
  req.headers.set("Content-Type", "application/json");
  if (!UserAgent.empty()) req.headers.set("User-Agent", UserAgent);
  return req;
}

kx::Result<net::HttpResponse> Client::exchange(const kx::Context& ctx, std::string_view method,
                                               std::string_view path,
                                               const std::optional<std::string>& jsonBody) const {
  auto req = jsonRequest(method, path, jsonBody);
  if (!req) return kx::fail(req.error());
  auto resp = http_->send(ctx, *req);
  // Errors built from the response quote its URL, so an empty one is filled with the requested
  // address.
  if (resp && resp->url.empty()) resp->url = req->url;
  return resp;
}

}  // namespace api
