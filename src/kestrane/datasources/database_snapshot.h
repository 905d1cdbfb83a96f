// The kestrane_database_snapshot data source: one database snapshot found by name or description.
#pragma once

#include <string_view>

#include "tf/schema.h"

namespace kestrane {

inline constexpr std::string_view databaseSnapshotDataSourceTypeName = "kestrane_database_snapshot";
tf::Resource dataSourceKestraneDatabaseSnapshot();

}  // namespace kestrane
