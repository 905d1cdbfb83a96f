// Stored state (JSON) into a value of the current schema: keys the schema no longer has
// are dropped, missing ones become null, primitive values are coerced to their new type.
#include <fmt/format.h>

#include "common/json_parse.h"
#include "tf/codec.h"
#include "tf/resource_operations.h"
#include "tf/schema_shape.h"

namespace tf {
namespace {

using nlohmann::json;

json fitToType(const json& j, const Type& t) {
  if (j.is_null()) return j;
  switch (t.kind()) {
    case Type::Kind::Object: {
      if (!j.is_object()) return j;
      json out = json::object();
      for (const auto& [name, at] : t.attributes())
        if (auto it = j.find(name); it != j.end()) out[name] = fitToType(*it, at);
      return out;
    }
    case Type::Kind::List:
    case Type::Kind::Set: {
      if (!j.is_array()) return j;
      json out = json::array();
      for (const auto& e : j) out.push_back(fitToType(e, t.element()));
      return out;
    }
    case Type::Kind::Map: {
      if (!j.is_object()) return j;
      json out = json::object();
      for (const auto& [k, e] : j.items()) out[k] = fitToType(e, t.element());
      return out;
    }
    case Type::Kind::String:
      if (j.is_number() || j.is_boolean()) return json(j.dump());
      return j;
    // A text that is no number or truth value (often "" from the flat form) is no value: null,
    // rather than a state that cannot be read at all.
    case Type::Kind::Number:
      if (j.is_string()) {
        try {
          json n = json::parse(j.get<std::string>());
          return n.is_number() ? n : json();
        } catch (const json::exception&) {
          return json();
        }
      }
      return j;
    case Type::Kind::Bool:
      if (j.is_string()) {
        const auto& t = j.get_ref<const std::string&>();
        if (t == "true" || t == "1") return json(true);
        if (t == "false" || t == "0") return json(false);
        return json();
      }
      if (j.is_number()) return json(j != 0);
      return j;
    default:
      return j;
  }
}

}  // namespace

UpgradeResult upgradeState(const ResourceShape& shape, int64_t version, const std::string& rawStateJSON) {
  UpgradeResult r;
  r.upgradedState = Value::null(shape.type);
  if (version > shape.resource->schemaVersion) {
    r.diagnostics.addError(
        "Resource instance managed by newer provider version",
        fmt::format("The stored state has schema version {}, newer than this provider's {}.", version,
                    shape.resource->schemaVersion));
    return r;
  }
  if (rawStateJSON.empty()) {
    r.diagnostics.addError("Unsupported state format",
                           "The stored state has no JSON attributes (pre-0.12 flat state is not supported).");
    return r;
  }
  auto parsed = kx::parseJSON(rawStateJSON);
  if (!parsed) {
    // Too deep a document is reported on the attribute it sits in.
    const auto* deep = parsed.error().find<kx::JSONTooDeep>();
    if (deep && !deep->Key.empty()) {
      r.diagnostics.addError("Invalid stored state",
                             fmt::format("attribute \"{}\": {}", deep->Key, parsed.error().message()),
                             {PathStep::attribute(deep->Key)});
    } else {
      r.diagnostics.addError("Invalid stored state", parsed.error().message());
    }
    return r;
  }
  const std::string fitted =
      fitToType(*parsed, shape.type).dump(-1, ' ', false, json::error_handler_t::replace);
  auto decoded = decodeJSONValue(fitted, shape.type);
  if (!decoded) {
    r.diagnostics.addError("Invalid stored state", decoded.error().message());
    return r;
  }
  r.upgradedState = shape::emptyBlocks(*decoded, shape.schema);
  return r;
}

}  // namespace tf
