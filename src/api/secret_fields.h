// The JSON keys of every record field marked secret, for the HTTP trace to mask: the marks
// on the records are the one list.
#pragma once

#include <string>
#include <vector>

namespace api {

std::vector<std::string> secretFieldKeys();

}  // namespace api
