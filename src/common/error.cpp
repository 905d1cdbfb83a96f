/*
 * Joins errors into a cause chain and reads facts back from it.
 */
#include "common/error.h"

namespace kx {

Error Error::wrap(std::string context, Error cause) {
  Error e;
  // Copies the cause's message before the next line moves `cause` away; an empty context adds no
  // ": " prefix.
  e.message_ = context.empty() ? cause.message_ : context + ": " + cause.message_;
  e.cause_ = std::make_shared<Error>(std::move(cause));
  return e;
}

std::string Error::typeName() const {
  if (detail_) return detail_->typeName();
  if (cause_) return "*fmt.wrapError";
  return "*errors.errorString";
}

bool isTransient(const Error& e) {
  for (const Error* c = &e; c != nullptr; c = c->cause()) {
    if (c->detail() != nullptr && c->detail()->transient()) return true;
  }
  return false;
}

}  // namespace kx
