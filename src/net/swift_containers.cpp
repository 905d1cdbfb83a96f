/*
 * Translates between option records and the HTTP headers of Swift container requests, and between
 * a HEAD answer's headers and a ContainerHeader. The toHeaders overloads build what a create or an
 * update sends, extractContainerHeader reads an answer back, and the printed overloads render the
 * records for logs. Nothing is shared between calls; the small helpers at the top hold the rules
 * for empty, absent and secret values. A new field has to be added by hand to both the conversion
 * and the printed text of its record.
 */
#include "net/swift_containers.h"

#include <absl/strings/match.h>
#include <absl/strings/str_split.h>
#include <fmt/format.h>

#include <charconv>
#include <cstdlib>

#include "common/absl_view.h"

namespace net {

namespace {

constexpr std::string_view kMetaPrefix = "X-Container-Meta-";
constexpr std::string_view kSecretMask = "********";

// Leaves the header out for an empty value, so an empty text cannot clear a setting; setIfPresent
// below does send an empty value when the optional holds one.
void setIfNotEmpty(Headers& h, std::string_view name, const std::string& value) {
  if (!value.empty()) h.set(name, value);
}

void setIfPresent(Headers& h, std::string_view name, const std::optional<std::string>& value) {
  if (value) h.set(name, *value);
}

// A header sent empty may be dropped on the way (and some stores ignore it): a cleared value
// also goes as the store's X-Remove- form, which no one drops.
void setOrRemove(Headers& h, std::string_view name, const std::optional<std::string>& value) {
  setIfPresent(h, name, value);
  // Cutting the leading "X-" turns "X-Container-Read" into "X-Remove-Container-Read", so this
  // works only for names that start with those two characters.
  if (value && value->empty()) h.set("X-Remove-" + std::string(name.substr(2)), "yup");
}

// The temporary-URL keys live among the metadata as well.
bool isTempURLKey(std::string_view metaKey) {
  return equalsIgnoreCase(metaKey, "temp-url-key") || equalsIgnoreCase(metaKey, "temp-url-key-2");
}

std::string inQuotes(std::string_view s) { return fmt::format("\"{}\"", s); }
// An empty secret prints as "" so that the log tells an unset key from a set one; the fixed mask
// does not give away the length.
std::string masked(std::string_view s) { return s.empty() ? "\"\"" : inQuotes(kSecretMask); }

std::string printedMap(const std::map<std::string, std::string>& m) {
  std::string out = "map[string]string{";
  bool first = true;
  for (const auto& [k, v] : m) {
    // The metadata of an answer also holds the temporary-URL keys, so masking the record's own
    // fields would not be enough.
    out += fmt::format("{}{}:{}", first ? "" : ", ", inQuotes(k), isTempURLKey(k) ? masked(v) : inQuotes(v));
    first = false;
  }
  return out + "}";
}

std::string printedList(const std::vector<std::string>& l) {
  std::string out = "[]string{";
  for (std::size_t i = 0; i < l.size(); ++i) out += (i ? ", " : "") + inQuotes(l[i]);
  return out + "}";
}

// Keeps the three states of an optional apart: absent prints (*string)(nil), present but empty
// prints &"", and a text x prints &"x". In an update the first sends nothing and the second clears
// the setting.
std::string printedOptional(const std::optional<std::string>& v, bool secret = false) {
  if (!v) return "(*string)(nil)";
  return "&" + (secret ? masked(*v) : inQuotes(*v));
}

// An absent header is an empty list, not a list of one empty name.
std::vector<std::string> splitList(const std::string& text) {
  if (text.empty()) return {};
  return absl::StrSplit(text, ',');
}

// An absent header leaves out as it was, so the record's default of 0 stands. The whole text must
// be used up: "12x" stops at the x and fails, as do a leading space, a plus sign and a number too
// large for 64 bits.
[[nodiscard]] kx::Status parseInt(const Headers& h, std::string_view name, int64_t& out) {
  std::string text = h.get(name);
  if (text.empty()) return {};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || end != text.data() + text.size())
    return kx::fail(fmt::format("the {} header is not a number: {}", name, inQuotes(text)));
  return {};
}

}  // namespace

Headers toHeaders(const CreateContainerOpts& o) {
  Headers h;
  // Metadata goes in before the named fields, so a TempURLKey that is not empty is set after a
  // metadata entry for the same header.
  for (const auto& [k, v] : o.Metadata) h.set(std::string(kMetaPrefix) + k, v);
  setIfNotEmpty(h, "X-Container-Read", o.ContainerRead);
  setIfNotEmpty(h, "X-Container-Sync-To", o.ContainerSyncTo);
  setIfNotEmpty(h, "X-Container-Sync-Key", o.ContainerSyncKey);
  setIfNotEmpty(h, "X-Container-Write", o.ContainerWrite);
  setIfNotEmpty(h, "Content-Type", o.ContentType);
  setIfNotEmpty(h, "X-Versions-Location", o.VersionsLocation);
  setIfNotEmpty(h, "X-History-Location", o.HistoryLocation);
  setIfNotEmpty(h, "X-Container-Meta-Temp-URL-Key", o.TempURLKey);
  setIfNotEmpty(h, "X-Container-Meta-Temp-URL-Key-2", o.TempURLKey2);
  setIfNotEmpty(h, "X-Storage-Policy", o.StoragePolicy);
  return h;
}

Headers toHeaders(const UpdateContainerOpts& o) {
  Headers h;
  for (const auto& [k, v] : o.Metadata) h.set(std::string(kMetaPrefix) + k, v);
  // The value is a filler, since the header's name says what to remove. A key listed in Metadata
  // too is sent in both forms.
  for (const auto& k : o.RemoveMetadata) h.set("X-Remove-Container-Meta-" + k, "remove");
  // These four take the optional form, where an empty text means clear. The location fields below
  // cannot be cleared that way and have a separate Remove field, whose text becomes the header's
  // value.
  setOrRemove(h, "X-Container-Read", o.ContainerRead);
  setOrRemove(h, "X-Container-Sync-To", o.ContainerSyncTo);
  setOrRemove(h, "X-Container-Sync-Key", o.ContainerSyncKey);
  setOrRemove(h, "X-Container-Write", o.ContainerWrite);
  setIfNotEmpty(h, "Content-Type", o.ContentType);
  setIfNotEmpty(h, "X-Versions-Location", o.VersionsLocation);
  setIfNotEmpty(h, "X-Remove-Versions-Location", o.RemoveVersionsLocation);
  setIfNotEmpty(h, "X-History-Location", o.HistoryLocation);
  setIfNotEmpty(h, "X-Remove-History-Location", o.RemoveHistoryLocation);
  setIfNotEmpty(h, "X-Container-Meta-Temp-URL-Key", o.TempURLKey);
  setIfNotEmpty(h, "X-Container-Meta-Temp-URL-Key-2", o.TempURLKey2);
  return h;
}

kx::Result<ContainerHeader> extractContainerHeader(const Headers& h) {
  ContainerHeader c;
  c.Read = splitList(h.get("X-Container-Read"));
  c.Write = splitList(h.get("X-Container-Write"));
  c.SyncTo = h.get("X-Container-Sync-To");
  c.SyncKey = h.get("X-Container-Sync-Key");
  c.VersionsLocation = h.get("X-Versions-Location");
  c.HistoryLocation = h.get("X-History-Location");
  c.StoragePolicy = h.get("X-Storage-Policy");
  c.TransID = h.get("X-Trans-Id");
  if (auto s = parseInt(h, "X-Container-Object-Count", c.ObjectCount); !s) return kx::fail(s.error());
  if (auto s = parseInt(h, "X-Container-Bytes-Used", c.BytesUsed); !s) return kx::fail(s.error());
  if (std::string ts = h.get("X-Timestamp"); !ts.empty()) {
    char* end = nullptr;
    c.Timestamp = std::strtod(ts.c_str(), &end);
    // strtod stops at the first character it cannot use, so the end must be reached for the whole
    // text to count as a number.
    if (end != ts.c_str() + ts.size())
      return kx::fail(fmt::format("the X-Timestamp header is not a number: {}", inQuotes(ts)));
  }
  for (const auto& [name, value] : h.entries()) {
    // A header that is just the prefix has no key and is skipped. Case is ignored in the prefix
    // but kept in the key: "x-container-meta-Color" gives "Color".
    if (name.size() <= kMetaPrefix.size() || !absl::StartsWithIgnoreCase(name, kx::toAbslView(kMetaPrefix)))
      continue;
    std::string key = name.substr(kMetaPrefix.size());
    // The two temporary-URL keys are copied to their own fields and stay in Metadata as well.
    if (equalsIgnoreCase(key, "temp-url-key")) c.TempURLKey = value;
    if (equalsIgnoreCase(key, "temp-url-key-2")) c.TempURLKey2 = value;
    c.Metadata[key] = value;
  }
  return c;
}

// Arguments fill the placeholders by position, and masked is applied to the argument, not the
// label; a new field must be put at the same place in both lists. Doubled braces print as single
// ones.
std::string printed(const CreateContainerOpts& o) {
  return fmt::format(
      "net.CreateContainerOpts{{Metadata:{}, ContainerRead:{}, ContainerSyncTo:{}, ContainerSyncKey:{}, "
      "ContainerWrite:{}, ContentType:{}, VersionsLocation:{}, HistoryLocation:{}, TempURLKey:{}, "
      "TempURLKey2:{}, StoragePolicy:{}}}",
      printedMap(o.Metadata), inQuotes(o.ContainerRead), inQuotes(o.ContainerSyncTo),
      masked(o.ContainerSyncKey), inQuotes(o.ContainerWrite), inQuotes(o.ContentType),
      inQuotes(o.VersionsLocation), inQuotes(o.HistoryLocation), masked(o.TempURLKey), masked(o.TempURLKey2),
      inQuotes(o.StoragePolicy));
}

std::string printed(const UpdateContainerOpts& o) {
  return fmt::format(
      "net.UpdateContainerOpts{{Metadata:{}, RemoveMetadata:{}, ContainerRead:{}, ContainerSyncTo:{}, "
      "ContainerSyncKey:{}, ContainerWrite:{}, ContentType:{}, VersionsLocation:{}, "
      "RemoveVersionsLocation:{}, "
      "HistoryLocation:{}, RemoveHistoryLocation:{}, TempURLKey:{}, TempURLKey2:{}}}",
      printedMap(o.Metadata), printedList(o.RemoveMetadata), printedOptional(o.ContainerRead),
      printedOptional(o.ContainerSyncTo), printedOptional(o.ContainerSyncKey, true),
      printedOptional(o.ContainerWrite), inQuotes(o.ContentType), inQuotes(o.VersionsLocation),
      inQuotes(o.RemoveVersionsLocation), inQuotes(o.HistoryLocation), inQuotes(o.RemoveHistoryLocation),
      masked(o.TempURLKey), masked(o.TempURLKey2));
}

std::string printed(const ContainerHeader& c) {
  return fmt::format(
      "net.ContainerHeader{{Read:{}, Write:{}, SyncTo:{}, SyncKey:{}, VersionsLocation:{}, "
      "HistoryLocation:{}, "
      "StoragePolicy:{}, ObjectCount:{}, BytesUsed:{}, Timestamp:{:.5f}, TransID:{}, TempURLKey:{}, "
      "TempURLKey2:{}, Metadata:{}}}",
      printedList(c.Read), printedList(c.Write), inQuotes(c.SyncTo), masked(c.SyncKey),
      inQuotes(c.VersionsLocation), inQuotes(c.HistoryLocation), inQuotes(c.StoragePolicy), c.ObjectCount,
      c.BytesUsed, c.Timestamp, inQuotes(c.TransID), masked(c.TempURLKey), masked(c.TempURLKey2),
      printedMap(c.Metadata));
}

}  // namespace net
