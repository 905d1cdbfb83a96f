// Every typed API operation, gathered from the per-collection mixins. A client
// derives from Operations and supplies core(), the request machinery.
#pragma once

#include "api/records.h"

namespace api {

class ClientCore;

// The class body is empty, so a call on a client is resolved by name lookup in the bases. A
// collection whose mixin is not in this list has no operations on the client. When two bases
// declare the same function name, an unqualified call is ambiguous even if the parameters differ,
// so names have to stay distinct across the mixins.
class Operations : public AccountOperations,
                   public APIClientOperations,
                   public CloudIPOperations,
                   public CollaborationOperations,
                   public ConfigMapOperations,
                   public DatabaseServerOperations,
                   public DatabaseServerTypeOperations,
                   public DatabaseSnapshotOperations,
                   public FirewallPolicyOperations,
                   public FirewallRuleOperations,
                   public ImageOperations,
                   public InterfaceOperations,
                   public LoadBalancerOperations,
                   public ServerCommandOperations,
                   public ServerGroupMemberOperations,
                   public ServerGroupOperations,
                   public ServerOperations,
                   public ServerTypeOperations,
                   public UserOperations,
                   public VolumeActionOperations,
                   public VolumeOperations,
                   public ZoneOperations {};

}  // namespace api
