// An optional nested record held through the heap, so records can refer to each
// other (a server holds its account, an account lists its servers). Copies are deep.
#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace api {

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullopt_t) {}
  Ref(T value) : p_(std::make_unique<T>(std::move(value))) {}
  Ref(const Ref& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Ref(Ref&&) noexcept = default;
  Ref& operator=(const Ref& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Ref& operator=(Ref&&) noexcept = default;
  ~Ref() = default;

  bool has_value() const { return p_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  T& operator*() const { return *p_; }
  T* operator->() const { return p_.get(); }
  T* get() const { return p_.get(); }
  T& emplace() {
    p_ = std::make_unique<T>();
    return *p_;
  }
  void reset() { p_.reset(); }

 private:
  std::unique_ptr<T> p_;
};

}  // namespace api
