// Accounts, users, API clients and collaborations, and the catalogue collections
// (config maps, images, server types, zones): route sets and the renderings other
// records nest.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "sim/router.h"

namespace sim {

void addAccountRoutes(Router& router);
void addUserRoutes(Router& router);
void addApiClientRoutes(Router& router);
void addCollaborationRoutes(Router& router);
void addConfigMapRoutes(Router& router);
void addImageRoutes(Router& router);
void addServerTypeAndZoneRoutes(Router& router);

// Accounts a user collaborates on (accepted invitations), in creation order.
std::vector<std::string> accountsOfUser(const State& state, const std::string& userId);
// Whether the caller may see the account: an API client its own, a user those it
// collaborates on.
bool mayAccess(const Call& c, const std::string& accountId);

// Checks of a request body; each failed check adds one message.
class BodyCheck {
 public:
  explicit BodyCheck(const Json& body);
  BodyCheck& string(const char* key, bool required = false);
  BodyCheck& boolean(const char* key);
  BodyCheck& unsignedInt(const char* key);
  BodyCheck& object(const char* key);
  BodyCheck& oneOf(const char* key, std::initializer_list<const char*> values);
  bool ok() const { return errors_.empty(); }
  std::vector<std::string> errors() const { return errors_; }

 private:
  const Json& body_;
  std::vector<std::string> errors_;
};

// Copies the present keys of `body` into `target`.
void copyKeys(const Json& body, Json& target, std::initializer_list<const char*> keys);

}  // namespace sim
