#include "api/request.h"

#include "net/url.h"

namespace api {

std::string joinPath(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (auto part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined.push_back('/');
    joined += net::pathEscape(part);
  }
  if (joined.empty()) return {};
  // Resolved as if rooted, so the result stays below the base path.
  std::string clean = net::removeDotSegments("/" + joined);
  std::string out;
  for (size_t i = 0; i < clean.size(); ++i) {
    if (clean[i] == '/' && (out.empty() || out.back() == '/')) continue;
    out.push_back(clean[i]);
  }
  if (!out.empty() && out.back() == '/') out.pop_back();
  return out.empty() ? "." : out;
}

}  // namespace api
