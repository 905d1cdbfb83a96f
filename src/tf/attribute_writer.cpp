/*
 * Appends one diagnostic per failure, from the reporter when one is set.
 */
#include "tf/attribute_writer.h"

namespace tf {

void AttributeWriter::fail(const kx::Error& err) {
  if (report_) {
    diags_.push_back(report_(err));
  } else {
    diags_.addError("unexpected: " + err.message());
  }
}

}  // namespace tf
