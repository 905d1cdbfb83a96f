// The kestrane_database_type data source: one database server type found by name or description.
#pragma once

#include <string_view>

#include "tf/schema.h"

namespace kestrane {

inline constexpr std::string_view databaseTypeDataSourceTypeName = "kestrane_database_type";
tf::Resource dataSourceKestraneDatabaseType();

}  // namespace kestrane
