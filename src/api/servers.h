// Servers: the record, its create/update options and the server operations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/enums/serverstatus/serverstatus.h"
#include "api/record.h"
#include "api/records_fwd.h"
#include "api/resource_ref.h"
#include "common/context.h"

namespace api {

// Filled by the console activation; its keys stand at the top level of a server.
struct ServerConsole {
  // Optional, so a server object without these keys leaves them unset, and a null unsets them.
  std::optional<std::string> ConsoleToken{};
  std::optional<std::string> ConsoleURL{};
  std::optional<Time> ConsoleTokenExpires{};
};

constexpr auto describe(std::type_identity<ServerConsole>) {
  using S = ServerConsole;
  // The secret() mark works in two places: a token that is set prints as <sensitive>, and
  // "console_token" joins the keys from secretFieldKeys(). The URL carries no such mark and prints
  // in full. No field here has an omission mark, so unset ones are encoded as null.
  return record("ServerConsole", field("ConsoleToken", "console_token", &S::ConsoleToken).secret(),
                field("ConsoleURL", "console_url", &S::ConsoleURL),
                field("ConsoleTokenExpires", "console_token_expires", &S::ConsoleTokenExpires));
}
KX_RECORD_EXTERN(ServerConsole)

struct Server : ResourceRef, ServerConsole {
  KX_RECORD_SPECIAL_MEMBERS(Server)

  std::string ID{};
  std::string Name{};
  serverstatus::Enum Status{};
  std::string Hostname{};
  std::string Fqdn{};
  std::string UserData{};
  // Unset when the key is missing or null, which keeps "no such time" apart from any real time.
  std::optional<Time> CreatedAt{};
  std::optional<Time> DeletedAt{};
  std::optional<Time> StartedAt{};
  std::string SnapshotsSchedule{};
  std::optional<Time> SnapshotsScheduleNextAt{};
  std::string SnapshotsRetention{};
  // Plain booleans cannot tell a missing key from false: absent, null and false all read as false
  // in a fresh record.
  bool Locked = false;
  bool CompatibilityMode = false;
  bool DiskEncrypted = false;
  // Held through Ref because records contain each other, and by value their size would have no
  // end. The type may still be only declared here, but copying or destroying the Ref needs its
  // full definition. The api:: qualifier keeps the type's name apart from the member's.
  Ref<api::Account> Account;
  Ref<api::Image> Image;
  Ref<api::Zone> Zone;
  Ref<api::ServerType> ServerType;
  // A missing key and a null both leave the list empty, so the two cannot be told from an empty
  // array afterwards.
  std::vector<api::CloudIP> CloudIPs;
  std::vector<api::ServerGroup> ServerGroups;
  std::vector<api::Image> Snapshots;
  std::vector<api::Interface> Interfaces;
  std::vector<api::Volume> Volumes;

  // An unset creation time gives 0, the same number as the Unix epoch itself.
  std::int64_t CreatedAtUnix() const { return CreatedAt ? unixSeconds(*CreatedAt) : 0; }
};

constexpr auto describe(std::type_identity<Server>) {
  using S = Server;
  // The two bases come first, so their keys lead the encoded object, at the same level as "id". In
  // the printed form they are nested groups under their own names. The user data is marked secret,
  // so it is masked when not empty.
  return record(
      "Server", embed<ResourceRef>("ResourceRef"), embed<ServerConsole>("ServerConsole"),
      field("ID", "id", &S::ID), field("Name", "name", &S::Name), field("Status", "status", &S::Status),
      field("Hostname", "hostname", &S::Hostname), field("Fqdn", "fqdn", &S::Fqdn),
      field("UserData", "user_data", &S::UserData).secret(), field("CreatedAt", "created_at", &S::CreatedAt),
      field("DeletedAt", "deleted_at", &S::DeletedAt), field("StartedAt", "started_at", &S::StartedAt),
      field("SnapshotsSchedule", "snapshots_schedule", &S::SnapshotsSchedule),
      field("SnapshotsScheduleNextAt", "snapshots_schedule_next_at", &S::SnapshotsScheduleNextAt),
      field("SnapshotsRetention", "snapshots_retention", &S::SnapshotsRetention),
      field("Locked", "locked", &S::Locked),
      field("CompatibilityMode", "compatibility_mode", &S::CompatibilityMode),
      field("DiskEncrypted", "disk_encrypted", &S::DiskEncrypted), field("Account", "account", &S::Account),
      field("Image", "image", &S::Image), field("Zone", "zone", &S::Zone),
      field("ServerType", "server_type", &S::ServerType), field("CloudIPs", "cloud_ips", &S::CloudIPs),
      field("ServerGroups", "server_groups", &S::ServerGroups),
      field("Snapshots", "snapshots", &S::Snapshots), field("Interfaces", "interfaces", &S::Interfaces),
      field("Volumes", "volumes", &S::Volumes));
}
KX_RECORD_EXTERN(Server)

// The boot volume of a new server.
struct VolumeEntry {
  std::string Volume{};
  // Zero stands for "not given": the field is left out when it is 0, so an explicit size of 0
  // cannot be sent.
  std::uint32_t Size = 0;
  std::string Image{};
};

constexpr auto describe(std::type_identity<VolumeEntry>) {
  using V = VolumeEntry;
  // Each field is sent only when filled: an entry with just Size = 20 encodes as {"size":20}, and
  // an untouched entry as {}.
  return record("VolumeEntry", field("Volume", "volume", &V::Volume).omitEmpty(),
                field("Size", "size", &V::Size).omitEmpty(), field("Image", "image", &V::Image).omitEmpty());
}
KX_RECORD_EXTERN(VolumeEntry)

struct ServerOptions {
  // Never written to the body nor filled by decoding, yet it does show in the printed form.
  std::string ID{};
  // The optionals in this struct separate "leave alone" from "set to empty": unset, the key is not
  // sent; holding "", it is sent as "image":"".
  std::optional<std::string> Image{};
  std::optional<std::string> Name{};
  std::optional<std::string> ServerType{};
  std::optional<std::string> Zone{};
  std::optional<std::string> UserData{};
  std::optional<std::string> SnapshotsRetention{};
  std::optional<std::string> SnapshotsSchedule{};
  // Set, even to an empty list, it is sent: an empty array takes the server out of every group.
  std::optional<std::vector<std::string>> ServerGroups{};
  // Optional so that false can be sent: a set false is written, whereas a plain boolean with an
  // omission mark would drop it.
  std::optional<bool> CompatibilityMode{};
  std::optional<bool> DiskEncrypted{};
  std::optional<bool> CloudIP{};
  // A plain list that is dropped when empty, so unlike ServerGroups it cannot be sent as an empty
  // array.
  std::vector<VolumeEntry> Volumes{};
};

constexpr auto describe(std::type_identity<ServerOptions>) {
  using O = ServerOptions;
  // With only ServerGroups set to an empty list, the body is {"server_groups":[]}. A new optional
  // field needs whenSet() as well, or it would go out as null whenever it is unset. The secret()
  // mark on the user data affects printing and the list of masked keys, not the encoded body.
  return record("ServerOptions", field("ID", "", &O::ID).notSent(),
                field("Image", "image", &O::Image).whenSet(), field("Name", "name", &O::Name).whenSet(),
                field("ServerType", "server_type", &O::ServerType).whenSet(),
                field("Zone", "zone", &O::Zone).whenSet(),
                field("UserData", "user_data", &O::UserData).whenSet().secret(),
                field("SnapshotsRetention", "snapshots_retention", &O::SnapshotsRetention).whenSet(),
                field("SnapshotsSchedule", "snapshots_schedule", &O::SnapshotsSchedule).whenSet(),
                field("ServerGroups", "server_groups", &O::ServerGroups).whenSet(),
                field("CompatibilityMode", "compatibility_mode", &O::CompatibilityMode).whenSet(),
                field("DiskEncrypted", "disk_encrypted", &O::DiskEncrypted).whenSet(),
                field("CloudIP", "cloud_ip", &O::CloudIP).whenSet(),
                field("Volumes", "volumes", &O::Volumes).omitEmpty());
}
KX_RECORD_EXTERN(ServerOptions)

// Body of the server and database server resizes.
struct ServerNewSize {
  std::string NewType{};
};

constexpr auto describe(std::type_identity<ServerNewSize>) {
  // Without an omission mark the key is sent in every case, so an empty NewType goes out as
  // "new_type":"".
  return record("ServerNewSize", field("NewType", "new_type", &ServerNewSize::NewType));
}
KX_RECORD_EXTERN(ServerNewSize)

[[nodiscard]] kx::Result<std::vector<api::Server>> listServers(const Client& client, const kx::Context& ctx);
[[nodiscard]] kx::Result<api::Server> getServer(const Client& client, const kx::Context& ctx,
                                                std::string_view id);
[[nodiscard]] kx::Result<api::Server> createServer(const Client& client, const kx::Context& ctx,
                                                   const api::ServerOptions& options);
// Takes no separate identifier: options.ID is the one argument that can name the server, and it is
// not part of the encoded body. Fill it in before the call.
[[nodiscard]] kx::Result<api::Server> updateServer(const Client& client, const kx::Context& ctx,
                                                   const api::ServerOptions& options);
[[nodiscard]] kx::Result<api::Server> destroyServer(const Client& client, const kx::Context& ctx,
                                                    std::string_view id);
[[nodiscard]] kx::Result<api::Server> lockServer(const Client& client, const kx::Context& ctx,
                                                 std::string_view id);
[[nodiscard]] kx::Result<api::Server> unlockServer(const Client& client, const kx::Context& ctx,
                                                   std::string_view id);
[[nodiscard]] kx::Result<api::Server> resizeServer(const Client& client, const kx::Context& ctx,
                                                   std::string_view id, const api::ServerNewSize& newSize);

[[nodiscard]] kx::Result<api::Server> startServer(const Client& client, const kx::Context& ctx,
                                                  std::string_view id);
[[nodiscard]] kx::Result<api::Server> stopServer(const Client& client, const kx::Context& ctx,
                                                 std::string_view id);
[[nodiscard]] kx::Result<api::Server> rebootServer(const Client& client, const kx::Context& ctx,
                                                   std::string_view id);
[[nodiscard]] kx::Result<api::Server> resetServer(const Client& client, const kx::Context& ctx,
                                                  std::string_view id);
[[nodiscard]] kx::Result<api::Server> shutdownServer(const Client& client, const kx::Context& ctx,
                                                     std::string_view id);
// The answer carries the console token, URL and expiry.
[[nodiscard]] kx::Result<api::Server> activateConsoleForServer(const Client& client, const kx::Context& ctx,
                                                               std::string_view id);

}  // namespace api
