// Token sources of the client-credentials and password grants, and the HTTP client
// that authorises every request with the current token.
#pragma once

#include <memory>
#include <string>

#include "net/http.h"
#include "net/oauth2/token.h"
#include "net/oauth2/token_request.h"

namespace net::oauth2 {

// Asks for a token only when one is needed (client-credentials grant).
std::shared_ptr<const TokenSource> clientCredentialsTokenSource(HttpContext http, ClientConfig config);

// Requests a token now with the password grant; on success the source renews it with
// the refresh-token grant.
[[nodiscard]] kx::Result<std::shared_ptr<const TokenSource>> passwordTokenSource(HttpContext http,
                                                                                 ClientConfig config,
                                                                                 const std::string& username,
                                                                                 const std::string& password);

// Sends each request through `base` with "Authorization: <type> <token>" set; an answer 401
// is sent once more with a renewed token.
std::shared_ptr<const HttpClient> authorizingClient(std::shared_ptr<const HttpClient> base,
                                                    std::shared_ptr<const TokenSource> tokens);

}  // namespace net::oauth2
