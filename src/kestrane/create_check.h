// How a create whose answer was lost finds what it may have made (see ambiguous_write.h).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/records_fwd.h"
#include "common/context.h"
#include "common/error.h"

namespace kestrane {

// `named "web"`, or `of any name` when none was asked for.
std::string nameMatch(const std::optional<std::string>& name);

// How a create whose outcome is open finds what it may have made: the collection's list,
// and which of its objects the options could have made, described for the user.
template <class R, class O>
struct CreateCheck {
  using List = std::function<kx::Result<std::vector<R>>(const api::Client&, const kx::Context&)>;
  std::string terraformType;
  List list;
  std::function<bool(const R&, const O&)> sameAs;
  std::function<std::string(const O&)> describe;
};

// The usual check: the objects of the name asked for, of any name when none was.
template <class R, class O>
CreateCheck<R, O> sameName(std::string terraformType, typename CreateCheck<R, O>::List list) {
  return {std::move(terraformType), std::move(list),
          [](const R& r, const O& o) { return !o.Name || r.Name == *o.Name; },
          [](const O& o) { return nameMatch(o.Name); }};
}

}  // namespace kestrane
