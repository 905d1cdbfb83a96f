// The managed SQL database server resource.
#pragma once

#include <string_view>

#include "tf/schema.h"

namespace kestrane {

inline constexpr std::string_view databaseServerTypeName = "kestrane_database_server";

tf::Resource resourceKestraneDatabaseServer();

}  // namespace kestrane
