// The container requests' option records of the Swift client and the record of a
// container's HEAD answer, with the headers each stands for.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "net/http.h"

namespace net {

// A PUT: an empty text sends no header.
struct CreateContainerOpts {
  std::map<std::string, std::string> Metadata;  // X-Container-Meta-<key>
  std::string ContainerRead;
  std::string ContainerSyncTo;
  std::string ContainerSyncKey;
  std::string ContainerWrite;
  std::string ContentType;
  std::string VersionsLocation;
  std::string HistoryLocation;
  std::string TempURLKey;
  std::string TempURLKey2;
  std::string StoragePolicy;
};

// A POST: an empty text sends no header; a present optional is sent even when empty.
struct UpdateContainerOpts {
  std::map<std::string, std::string> Metadata;
  std::vector<std::string> RemoveMetadata;  // X-Remove-Container-Meta-<key>: remove
  std::optional<std::string> ContainerRead;
  std::optional<std::string> ContainerSyncTo;
  std::optional<std::string> ContainerSyncKey;
  std::optional<std::string> ContainerWrite;
  std::string ContentType;
  std::string VersionsLocation;
  std::string RemoveVersionsLocation;  // X-Remove-Versions-Location
  std::string HistoryLocation;
  std::string RemoveHistoryLocation;  // X-Remove-History-Location
  std::string TempURLKey;
  std::string TempURLKey2;
};

Headers toHeaders(const CreateContainerOpts& opts);
Headers toHeaders(const UpdateContainerOpts& opts);

// What a container's HEAD answer says.
struct ContainerHeader {
  std::vector<std::string> Read;   // X-Container-Read split at ","
  std::vector<std::string> Write;  // X-Container-Write split at ","
  std::string SyncTo;
  std::string SyncKey;
  std::string VersionsLocation;
  std::string HistoryLocation;
  std::string StoragePolicy;
  int64_t ObjectCount = 0;
  int64_t BytesUsed = 0;
  double Timestamp = 0;  // seconds since the epoch, with a fraction
  std::string TransID;
  std::string TempURLKey;
  std::string TempURLKey2;
  std::map<std::string, std::string> Metadata;  // X-Container-Meta-<key>, key as answered
};

// Fails on a count, size or timestamp that is not a number.
[[nodiscard]] kx::Result<ContainerHeader> extractContainerHeader(const Headers& headers);

// Literal-like texts for log lines ("net.CreateContainerOpts{...}"), with the sync key and
// the temporary-URL keys masked.
std::string printed(const CreateContainerOpts& opts);
std::string printed(const UpdateContainerOpts& opts);
std::string printed(const ContainerHeader& header);

}  // namespace net
