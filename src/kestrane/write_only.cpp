#include "kestrane/write_only.h"

#include "tf/schema_builder.h"

namespace kestrane {
namespace {

std::string twin(std::string_view plain) { return std::string(plain) + "_wo"; }
std::string version(std::string_view plain) { return std::string(plain) + "_wo_version"; }

}  // namespace

void addWriteOnlyTwin(tf::SchemaMap& schema, const std::string& plain, const std::string& description,
                      std::initializer_list<std::string> conflicts) {
  schema.emplace(twin(plain),
                 tf::attr::string(description).optional().sensitive().writeOnly().conflictsWith(conflicts));
  schema.emplace(
      version(plain),
      tf::attr::integer("Stored in place of " + twin(plain) + ": a change sends its value again").optional());
}

std::string configuredSecret(const tf::ResourceData& d, std::string_view plain) {
  std::string value = d.getString(plain);
  return value.empty() ? d.getString(twin(plain)) : value;
}

std::optional<std::string> changedSecret(const tf::ResourceData& d, std::string_view plain) {
  if (d.isNewResource()) {
    std::string value = configuredSecret(d, plain);
    return value.empty() ? std::nullopt : std::optional(value);
  }
  if (std::string value = d.getString(twin(plain)); d.hasChange(version(plain)) && !value.empty())
    return value;
  if (d.hasChange(plain)) return d.getString(plain);
  return std::nullopt;
}

}  // namespace kestrane
