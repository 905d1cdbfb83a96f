// Helpers shared by the compute, network and database collections: reading request
// bodies, asynchronous status changes, deletion with a "deleted" afterlife, and the
// nested forms in which objects appear inside each other.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/router.h"

namespace sim {

// How long a deleted object stays readable with status "deleted" before it is gone.
inline constexpr std::chrono::seconds kDeletedRetention{60};

// Typed access to a request body object; faults are collected as messages.
class BodyReader {
 public:
  explicit BodyReader(const Json& body) : body_(body) {}
  explicit BodyReader(Json&&) = delete;  // the body must outlive the reader

  bool has(std::string_view key) const { return find(key) != nullptr; }
  std::optional<std::string> text(std::string_view key);
  std::optional<bool> flag(std::string_view key);
  std::optional<std::uint64_t> number(std::string_view key, std::uint64_t max = UINT32_MAX);
  std::optional<std::vector<std::string>> texts(std::string_view key);
  // The array at `key`; nullptr (and a fault) when it is present but not an array.
  const Json* array(std::string_view key);
  void fault(std::string message) { errors_.push_back(std::move(message)); }

  bool ok() const { return errors_.empty(); }
  const std::vector<std::string>& errors() const { return errors_; }
  // The 422 answer listing the faults.
  Reply invalid() const { return unprocessable(errors_); }

 private:
  const Json* find(std::string_view key) const;
  const Json& body_;
  std::vector<std::string> errors_;
};

// 409 for a delete of a locked object.
Reply lockedReply(std::string_view resourceType, std::string_view id);
// 422 for an action the object's current state does not allow.
Reply badState(std::string message);
// 400 when the body is not the JSON the action takes.
Reply badBody(std::string message);

// After the state delay, moves the object's status from `from` to `to`; nothing
// happens if the status has changed meanwhile (e.g. deleted while creating).
void advanceStatus(const Call& c, std::string_view collection, std::string_view id, std::string from,
                   std::string to);
// Sets status "deleting" and deleted_at now; "deleted" follows after the state delay,
// and the object is removed kDeletedRetention after that.
void retire(const Call& c, std::string_view collection, std::string_view id);

// An owned object found by identifier, or else by its "handle" (types, zones).
Json* findByIdOrHandle(Call& c, std::string_view collection, std::string_view value);

// A numeric field, 0 when absent, null or not a number.
std::uint64_t numberOf(const Json& object, std::string_view key);
bool isLive(const Json& object);
// An image servers and volumes can be built from ("available" or "deprecated").
bool usableImage(const Json& image);  // not deleting or deleted
std::vector<std::string> stringList(const Json& value);
void eraseValue(Json& array, std::string_view value);
bool containsValue(const Json& array, std::string_view value);

// Nested forms of objects inside other answers.
Json serverSummary(const Call& c, std::string_view id);
Json cloudIPSummary(const Json& cloudIP);
Json serverGroupSummary(const Call& c, std::string_view id);

}  // namespace sim

namespace sim {

// Links between collections, defined by the collection that owns the link.

// Cloud IPs mapped to the object (kind "interface", "server", "server_group",
// "load_balancer" or "database_server"), in their nested form.
Json cloudIPsMappedTo(const Call& c, std::string_view kind, std::string_view id);
// Unmaps every cloud IP mapped to the object, at once (the object is going away).
void releaseCloudIPs(const Call& c, std::string_view kind, std::string_view id);
// Drops the server from every load balancer's nodes.
void dropLoadBalancerNode(const Call& c, std::string_view serverId);
// Allocates a new cloud IP of the acting account mapped to the interface.
void allocateCloudIPFor(Call& c, std::string_view interfaceId);

// The route tables of each collection file.
void addServerRoutes(Router& r);
void addVolumeRoutes(Router& r);
void addServerGroupRoutes(Router& r);
void addInterfaceRoutes(Router& r);
void addCloudIPRoutes(Router& r);
void addLoadBalancerRoutes(Router& r);
void addFirewallRoutes(Router& r);
void addDatabaseServerRoutes(Router& r);
void addDatabaseSnapshotRoutes(Router& r);
void addDatabaseTypeRoutes(Router& r);

}  // namespace sim
