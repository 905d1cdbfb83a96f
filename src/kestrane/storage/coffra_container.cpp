/*
 * Manages an object-store container through create, read, update, delete and import, with the
 * container's name as its identifier. Create and update turn the configuration into request
 * headers, send them, then finish with the read, which is what fills the attributes from the
 * store's answer. Metadata passes through a pair of conversions, escaped and lower-cased on the
 * way out and decoded on the way in, and the two must stay in step or a plan would show changes
 * that nobody made. Each operation that contacts the store first obtains the client through
 * coffraClient and stops with its diagnostics when there is none.
 */
#include "kestrane/storage/coffra_container.h"

#include <absl/strings/ascii.h>
#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/log.h"
#include "kestrane/assign.h"
#include "kestrane/config.h"
#include "kestrane/diag.h"
#include "kestrane/generic_operations.h"
#include "kestrane/storage/storage_deleted.h"
#include "kestrane/write_only.h"
#include "net/swift.h"
#include "net/swift_containers.h"
#include "net/url.h"
#include "tf/attribute_writer.h"
#include "tf/go_format.h"
#include "tf/schema_builder.h"
#include "tf/validators.h"

namespace kestrane {
namespace {

// The HTTP token characters without upper-case letters and without the underscore.
bool isHTTP1KeyByte(unsigned char c) {
  static constexpr std::string_view extra = "!#$%&'*+-.^|~`";
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         extra.find(static_cast<char>(c)) != std::string_view::npos;
}

// Gathers errors over the whole map, so a user sees all the bad keys at once; with the keys Owner
// and my_key, both are reported. A value that is not a map returns early, because entries() is
// meant for maps.
tf::ValidationResult http1Keys(const tf::Value& value, const std::string& key) {
  tf::ValidationResult r;
  if (value.type().kind() != tf::Type::Kind::Map) {
    r.errors.push_back(fmt::format("expected type of {} to be a Map", key));
    return r;
  }
  for (const auto& [k, v] : value.entries()) {
    for (unsigned char c : k) {
      if (!isHTTP1KeyByte(c)) {
        r.errors.push_back(fmt::format(
            "Metadata key {} is an invalid token. Should be all lower case, with no underscores", k));
        // One bad byte condemns the key, so stopping here gives one message per key instead of one
        // per bad byte.
        break;
      }
    }
  }
  return r;
}

// Metadata values travel as URL path segments (RFC 3986): these are kept besides letters
// and digits.
constexpr std::string_view kMetadataKept = "-_.~$&+:=@";

// Keys are lower-cased to match the form the read stores, and values are escaped: "a b" is sent as
// "a%20b". Keys that differ only in case would collapse into one entry, where the later in map
// order wins: Owner sorts before owner, so the value of owner stays.
std::map<std::string, std::string> escapedStringMetadata(const std::map<std::string, std::string>& metadata) {
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : metadata) out[absl::AsciiStrToLower(k)] = net::percentEscape(v, kMetadataKept);
  return out;
}

// Writes `key` from the answer's metadata, decoded; a value that does not decode fails the
// whole write and leaves the attribute as it was.
void setUnescapedStringMap(tf::AttributeWriter& w, std::string_view key,
                           const std::map<std::string, std::string>& metadata) {
  // Collected apart from the attribute and written after the loop, so a failed decode midway
  // leaves no partial map behind.
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : metadata) {
    auto decoded = net::percentUnescape(v);
    if (!decoded) return w.fail(decoded.error());
    // Header names carry no dependable case, while http1Keys demands lower case in the
    // configuration; folding here makes the two comparable.
    out[absl::AsciiStrToLower(k)] = *decoded;
  }
  w.set(key, out);
}

// An empty list gives an empty string, and {"a", "b"} gives "a,b".
std::string joined(const std::vector<std::string>& parts) { return fmt::format("{}", fmt::join(parts, ",")); }

// Keeps an empty entry in the answer from showing up as a member of the set, which would differ
// from a configuration that lists none: {"a", ""} becomes {"a"}.
std::vector<std::string> withoutEmpty(const std::vector<std::string>& parts) {
  std::vector<std::string> out;
  for (const auto& p : parts)
    if (!p.empty()) out.push_back(p);
  return out;
}

// Reads the whole configuration with no change tests, since a new container has no earlier state
// to compare with.
net::CreateContainerOpts getCreateContainerOptions(const tf::ResourceData& d) {
  net::CreateContainerOpts opts;
  opts.ContainerRead = joined(sliceFromStringSet(d, "container_read"));
  opts.ContainerWrite = joined(sliceFromStringSet(d, "container_write"));
  if (auto metadata = d.getStringMap("metadata"); !metadata.empty())
    opts.Metadata = escapedStringMetadata(metadata);
  opts.ContainerSyncTo = d.getString("container_sync_to");
  opts.ContainerSyncKey = configuredSecret(d, "container_sync_key");
  opts.VersionsLocation = d.getString("versions_location");
  opts.HistoryLocation = d.getString("history_location");
  return opts;
}

// Keys of the old map that the new map lacks, lower-cased.
std::vector<std::string> removedMetadataKeys(const tf::ResourceData& d) {
  // Compares lower-cased keys, so renaming Owner to owner is not a removal. Going from {a, b} to
  // {b, c} returns {a}; c is new and travels with the ordinary metadata.
  auto [before, after] = d.getChange("metadata");
  std::set<std::string> kept;
  // A null or unknown new map leaves kept empty, so every key of a known old map counts as
  // removed.
  if (!after.isNull() && after.isKnown())
    for (const auto& [k, v] : after.entries()) kept.insert(absl::AsciiStrToLower(k));
  std::vector<std::string> removed;
  if (!before.isNull() && before.isKnown())
    for (const auto& [k, v] : before.entries())
      if (!kept.contains(absl::AsciiStrToLower(k))) removed.push_back(absl::AsciiStrToLower(k));
  return removed;
}

// Mixes two styles: access lists and the sync target are filled in only on a change, while
// metadata and both locations are taken from the configuration each time. Clearing needs care,
// since a key or location that is merely left out does not say that it should go; the Remove
// fields carry that.
net::UpdateContainerOpts getUpdateContainerOptions(const tf::ResourceData& d) {
  net::UpdateContainerOpts opts;
  if (d.hasChange("container_read")) opts.ContainerRead = joined(sliceFromStringSet(d, "container_read"));
  if (d.hasChange("container_write")) opts.ContainerWrite = joined(sliceFromStringSet(d, "container_write"));
  if (auto metadata = d.getStringMap("metadata"); !metadata.empty())
    opts.Metadata = escapedStringMetadata(metadata);
  // Independent of the block above: when the last key is dropped, the new map is empty and no
  // metadata is sent, yet the old keys must still be listed for removal.
  if (d.hasChange("metadata")) opts.RemoveMetadata = removedMetadataKeys(d);
  if (d.hasChange("container_sync_to")) opts.ContainerSyncTo = d.getString("container_sync_to");
  opts.ContainerSyncKey = changedSecret(d, "container_sync_key");
  opts.VersionsLocation = d.getString("versions_location");
  // Asks for removal only when the location went from a value to empty. A location that was empty
  // all along has no change and sets nothing.
  if (d.hasChange("versions_location") && opts.VersionsLocation.empty()) opts.RemoveVersionsLocation = "yup";
  opts.HistoryLocation = d.getString("history_location");
  if (d.hasChange("history_location") && opts.HistoryLocation.empty()) opts.RemoveHistoryLocation = "yup";
  return opts;
}

// Seconds since the epoch as RFC 3339 text in the local time zone.
std::string rfc3339Local(double seconds) {
  // Floors to whole seconds, so 1700000000.75 counts as 1700000000.
  auto whole = static_cast<std::time_t>(
      std::chrono::floor<std::chrono::seconds>(timeFromFloat(seconds)).time_since_epoch().count());
  std::tm tm{};
  // Fills the local tm, where localtime would use a static buffer shared between threads.
  localtime_r(&whole, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  // Seconds east of UTC, as in force at that moment, so daylight saving time is included.
  long offset = tm.tm_gmtoff;
  if (offset == 0) return std::string(buf) + "Z";
  char sign = offset < 0 ? '-' : '+';
  // The sign is kept apart because dividing a negative offset would put a minus on both parts:
  // -12600 must print as -03:30, from 12600 / 3600 = 3 and 3600's remainder 1800 / 60 = 30.
  offset = offset < 0 ? -offset : offset;
  return fmt::format("{}{}{:02}:{:02}", buf, sign, offset / 3600, (offset % 3600) / 60);
}

// The writer gathers failures as the attributes are set and hands them over at the end; moving it
// into diagnostics() uses it up, so new set calls belong before that line. The sync key is not
// written here, so a read does not touch the configured one.
tf::Diagnostics setContainerAttributes(tf::ResourceData& d, const net::ContainerHeader& header) {
  kx::logf("[DEBUG] Setting Container details from {}", net::printed(header));
  tf::AttributeWriter w(d, kestraneFromErr);
  // Taken from the identifier, since after an import that is all the state holds. An unset name
  // would differ from the configuration, and a changed name forces a new container.
  w.set("name", d.id());
  w.set("container_read", withoutEmpty(header.Read));
  w.set("container_write", withoutEmpty(header.Write));
  w.set("versions_location", header.VersionsLocation);
  w.set("history_location", header.HistoryLocation);
  // Shown only to some callers: when it is, an imported container matches its configuration;
  // when not, the configured value stays.
  if (!header.SyncTo.empty()) w.set("container_sync_to", header.SyncTo);
  setUnescapedStringMap(w, "metadata", header.Metadata);
  w.set("storage_policy", header.StoragePolicy);
  w.set("object_count", header.ObjectCount);
  w.set("created_at", rfc3339Local(header.Timestamp));
  w.set("bytes_used", header.BytesUsed);
  return std::move(w).diagnostics();
}

// The object-storage client of the configured provider.
std::pair<const net::SwiftClient*, tf::Diagnostics> coffraClient(const tf::Meta& meta) {
  // Returns a borrowed pointer that the composite client goes on owning, so callers must not
  // delete it. Callers test the pointer rather than the diagnostics: null means stop and return
  // the diagnostics.
  auto [client, diags] = compositeClient(meta);
  if (client == nullptr) return {nullptr, diags};
  if (!client->CoffraClient) {
    diags.addError("the provider has no Coffra client: its object-storage configuration failed");
    return {nullptr, diags};
  }
  return {client->CoffraClient.get(), diags};
}

tf::Diagnostics resourceKestraneContainerRead(const kx::Context& ctx, tf::ResourceData& d,
                                              const tf::Meta& meta) {
  auto [swift, diags] = coffraClient(meta);
  if (swift == nullptr) return diags;
  kx::logf("[DEBUG] Reading container: {}", d.id());
  auto headers = swift->getContainer(ctx, d.id());
  if (!headers) {
    kx::logf("[DEBUG] Checking if container is deleted");
    // An error returned here is a real read failure. No error means the failed request was taken
    // as a deleted container, and the read ends without a complaint; create tells this case apart
    // by looking at the identifier afterwards.
    if (auto err = checkStorageDeleted(d, headers.error(), "container")) {
      tf::Diagnostics out;
      out.addError(err->message());
      return out;
    }
    return {};
  }
  auto header = net::extractContainerHeader(*headers);
  if (!header) return kestraneFromErrList(header.error());
  kx::logf("[INFO] Container read with TransID {}", header->TransID);
  return setContainerAttributes(d, *header);
}

tf::Diagnostics resourceKestraneContainerCreate(const kx::Context& ctx, tf::ResourceData& d,
                                                const tf::Meta& meta) {
  auto [swift, diags] = coffraClient(meta);
  if (swift == nullptr) return diags;
  kx::logf("[INFO] Creating Container");
  net::CreateContainerOpts opts = getCreateContainerOptions(d);
  kx::logf("[DEBUG] Container create configuration: {}", net::printed(opts));
  const std::string name = d.getString("name");
  kx::logf("[DEBUG] Create path is: {}", name);
  auto answer = swift->createContainer(ctx, name, net::toHeaders(opts));
  if (!answer) return kestraneFromErrList(answer.error());
  kx::logf("[INFO] Container created with TransID {}", answer->get("X-Trans-Id"));
  // Must come before the read, which looks the container up by d.id(), and after the error check,
  // so that a refused create leaves no identifier. If the read then fails with an error, the new
  // container is still known by its name.
  d.setId(name);
  tf::Diagnostics read = resourceKestraneContainerRead(ctx, d, meta);
  // A create that leaves nothing behind is a failure to report, not an empty result.
  if (d.id().empty() && !read.hasError())
    read.addError(fmt::format("container {} was created, but the object store does not find it", name));
  return read;
}

tf::Diagnostics resourceKestraneContainerUpdate(const kx::Context& ctx, tf::ResourceData& d,
                                                const tf::Meta& meta) {
  auto [swift, diags] = coffraClient(meta);
  if (swift == nullptr) return diags;
  kx::logf("[INFO] Updating Container");
  net::UpdateContainerOpts opts = getUpdateContainerOptions(d);
  kx::logf("[INFO] Container update configuration: {}", net::printed(opts));
  // Addressing by identifier is enough because the name is forceNew: a rename replaces the
  // container and does not reach this function.
  auto answer = swift->updateContainer(ctx, d.id(), net::toHeaders(opts));
  if (!answer) return kestraneFromErrList(answer.error());
  kx::logf("[INFO] Container updated with TransID {}", answer->get("X-Trans-Id"));
  // Reads back so that the computed attributes reflect the store after the change.
  return resourceKestraneContainerRead(ctx, d, meta);
}

// The store refuses to delete a container that holds objects with a bare 409 page; say
// what is in the way instead, when the container's own figures confirm it.
tf::Diagnostics deleteRefused(const kx::Context& ctx, const net::SwiftClient& swift, const std::string& name,
                              const kx::Error& err) {
  // Anything but a 409 goes back as it came, without a further request.
  const auto* refused = err.find<net::SwiftUnexpectedResponseError>();
  if (refused == nullptr || refused->status() != 409) return kestraneFromErrList(err);
  // The count is fetched afresh rather than taken from the state, which may be older than the
  // objects now in the way.
  auto headers = swift.getContainer(ctx, name);
  auto header = headers ? net::extractContainerHeader(*headers) : std::unexpected(headers.error());
  // If this second read fails or counts no objects, the original refusal is reported, not the
  // read's own error. With a count of 3 the message says "is not empty (3 objects)".
  if (!header || header->ObjectCount == 0) return kestraneFromErrList(err);
  tf::Diagnostics diags;
  diags.addError(fmt::format("container {} is not empty ({} objects): delete its objects first", name,
                             header->ObjectCount));
  return diags;
}

tf::Diagnostics resourceKestraneContainerDelete(const kx::Context& ctx, tf::ResourceData& d,
                                                const tf::Meta& meta) {
  auto [swift, diags] = coffraClient(meta);
  if (swift == nullptr) return diags;
  kx::logf("[INFO] Deleting Container");
  auto answer = swift->deleteContainer(ctx, d.id());
  if (!answer) {
    // A repeat, after the first try's answer was lost, finds the container already deleted.
    const auto* gone = answer.error().find<net::SwiftNotFoundError>();
    // Not-found passes as success only on a repeated request. On a first try it goes to
    // deleteRefused, which returns it as an error because it is not a 409.
    if (gone == nullptr || !gone->repeated()) return deleteRefused(ctx, *swift, d.id(), answer.error());
    kx::logf("[INFO] Container {} was already deleted", d.id());
    return {};
  }
  kx::logf("[INFO] Container deleted with TransID {}", answer->get("X-Trans-Id"));
  return {};
}

// The container's name is its identifier: one the store would refuse is refused here, before
// any request.
[[nodiscard]] kx::Status resourceKestraneContainerImport(const kx::Context&, tf::ResourceData& d,
                                                         const tf::Meta&) {
  // Success leaves the resource data unchanged: the identifier already is the name, and the read
  // that follows an import fills in the rest.
  if (auto valid = net::validContainerName(d.id()); !valid)
    return kx::fail(fmt::format("cannot import {}: {}; import takes the name of an existing container",
                                tf::goQuote(d.id()), valid.error().message()));
  return {};
}

}  // namespace

// Ties the operations above to the schema. The schema's attribute names must match the strings
// used in the option builders and in setContainerAttributes, since nothing checks them at compile
// time.
tf::Resource resourceKestraneContainer() {
  using namespace std::chrono_literals;
  namespace attr = tf::attr;
  tf::Resource r;
  r.description = "Provides a Kestrane Coffra Container resource";
  r.create = resourceKestraneContainerCreate;
  r.read = resourceKestraneContainerRead;
  r.update = resourceKestraneContainerUpdate;
  r.remove = resourceKestraneContainerDelete;
  r.importer = resourceKestraneContainerImport;
  // Only create and remove are given a limit here; the other operations keep the defaults of
  // tf::Resource.
  r.timeouts.create = 5min;
  r.timeouts.remove = 5min;

  tf::Attribute metadata =
      attr::stringMap("Set of key/value metadata associated with the container").optional();
  // The keys are checked, so the check sits on the map, not on its elements.
  metadata.validate = http1Keys;
  // The two location attributes name each other in conflictsWith, so a configuration may set one
  // or the other but not both. Attributes that are computed alone are filled by the read and
  // cannot be configured.
  r.schema = {
      {"bytes_used", attr::integer("Number of bytes used by the container").computed()},
      {"container_read", attr::stringSet("Who can read the container").optional()},
      {"container_sync_key", attr::string("Container sync key").optional().sensitive()},
      {"container_sync_to", attr::string("Container to sync to").optional()},
      {"container_write", attr::stringSet("Who can write to the container").optional()},
      {"created_at", attr::string("The time the container was created").computed()},
      {"history_location", attr::string("History location").optional().conflictsWith({"versions_location"})},
      {"metadata", metadata},
      {"name", attr::string("Name of the Container")
                   .required()
                   .forceNew()
                   .validate(tf::validation::StringIsNotWhiteSpace())},
      {"object_count", attr::integer("Number of objects in the container").computed()},
      {"storage_policy", attr::string("Any storage policy in place").computed()},
      {"versions_location", attr::string("Versions Location").optional().conflictsWith({"history_location"})},
  };
  // Has to follow the assignment of r.schema, which replaces the whole map and would discard a
  // twin added earlier.
  addWriteOnlyTwin(r.schema, "container_sync_key",
                   "Container sync key, write-only: never stored (Terraform 1.11 or later)",
                   {"container_sync_key"});
  return r;
}

}  // namespace kestrane
