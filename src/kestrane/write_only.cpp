/*
 * Lets a secret be given either as a plain attribute or as a write-only twin with a version
 * number. The schema builder and both readers derive the names through the same two helpers, so
 * password pairs with password_wo and password_wo_version.
 */
#include "kestrane/write_only.h"

#include "tf/schema_builder.h"

namespace kestrane {
namespace {

std::string twinName(std::string_view plain) { return std::string(plain) + "_wo"; }
std::string versionName(std::string_view plain) { return std::string(plain) + "_wo_version"; }

}  // namespace

void addWriteOnlyTwin(tf::SchemaMap& schema, const std::string& plain, const std::string& description,
                      std::initializer_list<std::string> conflicts) {
  schema.emplace(twinName(plain),
                 tf::attr::string(description).optional().sensitive().writeOnly().conflictsWith(conflicts));
  schema.emplace(versionName(plain), tf::attr::integer("Stored in place of " + twinName(plain) +
                                                       ": a change sends its value again")
                                         .optional());
}

std::string configuredSecret(const tf::ResourceData& d, std::string_view plain) {
  std::string value = d.getString(plain);
  return value.empty() ? d.getString(twinName(plain)) : value;
}

std::optional<std::string> changedSecret(const tf::ResourceData& d, std::string_view plain) {
  // A create has no earlier value to compare with, so whichever secret is set goes out, the plain
  // one first.
  if (d.isNewResource()) {
    std::string value = configuredSecret(d, plain);
    return value.empty() ? std::nullopt : std::optional(value);
  }
  // The twin's value is never stored, so it cannot show a change itself; moving the version from 1
  // to 2 is what sends it.
  if (std::string value = d.getString(twinName(plain)); d.hasChange(versionName(plain)) && !value.empty())
    return value;
  if (d.hasChange(plain)) return d.getString(plain);
  return std::nullopt;
}

}  // namespace kestrane
