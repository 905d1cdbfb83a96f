// Linked into every test executable that runs provider entries: a read of an attribute
// key the schema does not declare fails the test that made it, naming the key.
#include <gtest/gtest.h>

#include "tf/resource_data.h"

namespace {

const tf::UnknownKeyHandler previous =
    tf::setUnknownKeyHandler([](std::string_view key, const kx::Error& why) {
      ADD_FAILURE() << "read of undeclared attribute \"" << key << "\": " << why.message();
    });

}  // namespace
