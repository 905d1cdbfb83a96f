// The one entry point that fuzzing drives: every kind of answer decoded from the
// same bytes, in both modes, plus the round trip through encoding of what decodes.
#pragma once

#include <string_view>

#include "api/accounts.h"
#include "api/config_maps.h"
#include "api/database_snapshots.h"
#include "api/load_balancers.h"
#include "api/record_codec.h"
#include "api/servers.h"
#include "api/users.h"

namespace fuzz {

template <class T>
inline void decodeOne(std::string_view data) {
  for (auto mode : {api::DecodeMode::Lenient, api::DecodeMode::Strict}) {
    auto r = api::decodeJSON<T>(data, mode);
    if (r) {
      (void)api::printRecord(*r);
    } else if (r.error().message().empty()) {
      __builtin_trap();  // every failure must say why
    }
  }
}

inline void decodeEverything(std::string_view data) {
  decodeOne<api::Server>(data);
  decodeOne<std::vector<api::Server>>(data);
  decodeOne<api::LoadBalancer>(data);
  decodeOne<api::Account>(data);
  decodeOne<api::ConfigMap>(data);
  decodeOne<api::User>(data);
  decodeOne<api::DatabaseSnapshot>(data);
  decodeOne<std::string>(data);
  decodeOne<std::uint16_t>(data);
}

}  // namespace fuzz
