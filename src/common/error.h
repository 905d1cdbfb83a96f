// Errors as values: a message, an optional typed detail, and an optional cause.
// Callers search the chain for a typed detail (an API error, a token-endpoint error).
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace kx {

// A typed payload carried by an Error. Subclass it for errors callers must recognise.
class ErrorDetail {
 public:
  virtual ~ErrorDetail() = default;
  virtual std::string text() const = 0;
  // The name of the detail's type, for "%T"-style log lines.
  virtual std::string typeName() const = 0;
  // A failure that may well pass when the same request is made again (a busy or
  // restarting server, a lost connection), as opposed to one the request itself caused.
  virtual bool transient() const { return false; }
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}

  // An error whose message is the detail's text and which carries the detail.
  template <class D>
  [[nodiscard]] static Error of(D detail) {
    Error e;
    auto p = std::make_shared<D>(std::move(detail));
    e.message_ = p->text();
    e.detail_ = std::move(p);
    return e;
  }

  // "context: cause" with the cause kept for searching.
  [[nodiscard]] static Error wrap(std::string context, Error cause);

  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }
  const ErrorDetail* detail() const { return detail_.get(); }

  // Name of the innermost typed detail, else "*errors.errorString"-like generic name.
  std::string typeName() const;

  // The first detail of type D in this error or any error it wraps.
  template <class D>
  const D* find() const {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
      if (auto* d = dynamic_cast<const D*>(e->detail_.get())) return d;
    }
    return nullptr;
  }

 private:
  std::string message_;
  std::shared_ptr<const ErrorDetail> detail_;
  std::shared_ptr<const Error> cause_;
};

// Whether this error or any error it wraps carries a transient detail.
bool isTransient(const Error& e);

// Functions returning Result or Status are declared [[nodiscard]] (an alias cannot carry it).
template <class T>
using Result = std::expected<T, Error>;

// Result of an operation that yields nothing but may fail.
using Status = std::expected<void, Error>;

[[nodiscard]] inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error(std::move(message)));
}
[[nodiscard]] inline std::unexpected<Error> fail(Error e) { return std::unexpected(std::move(e)); }

}  // namespace kx
