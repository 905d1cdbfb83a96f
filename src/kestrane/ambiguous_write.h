// Writes whose answer was lost: a gateway's 502 or 504, a connection broken after the
// request left, or a time-out while it was out. The cloud may have carried such a POST out,
// so it is never sent again: a create searches its collection for what it may have made and
// fails naming each candidate with the command that adopts it; an action reads its object
// to see whether it took effect.
#pragma once

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_error.h"
#include "api/client.h"
#include "api/time.h"
#include "common/context.h"
#include "common/error.h"
#include "kestrane/config.h"
#include "kestrane/create_check.h"

namespace kestrane {

// True when the failed POST may have taken effect all the same (or did: a create answered
// without an identifier). `timedOutDuring`: the operation's time-out passed while the
// request was out. A cancelled run is not counted: the user stopped it, and the transport
// cannot tell whether the request had left.
bool mayHaveTakenEffect(const kx::Error& err, bool timedOutDuring);

// Whether the context ended by its deadline.
bool deadlinePassed(const kx::Context& ctx);

// One object of the collection that the lost create may have made.
struct CreateCandidate {
  std::string ID;
  std::string Name;  // the description of an object without a name (a firewall rule)
  std::optional<api::Time> CreatedAt;
};

// What is known of a create whose outcome is open, for its error.
struct OpenCreate {
  std::string objectName;     // "Server"
  std::string terraformType;  // "kestrane_server"
  std::string match;          // `named "web"`
};

// The error of a write that may have been carried out: what happened and what the user can
// do about it. kestraneFromErr makes its summary and detail the diagnostic's.
class AmbiguousWriteError : public kx::ErrorDetail {
 public:
  std::string summary;
  std::string detail;

  std::string text() const override { return summary; }
  std::string typeName() const override { return "*kestrane.AmbiguousWriteError"; }
};

// `timed`: the collection's objects carry their creation time, so older ones were left out.
kx::Error ambiguousCreate(const OpenCreate& what, bool timed, const kx::Error& cause,
                          const kx::Result<std::vector<CreateCandidate>>& candidates);

// The error of an action whose outcome is open and whose object could not be read to
// settle it, or whose read shows it did not take effect.
kx::Error ambiguousAction(const std::string& action, const kx::Error& cause, const std::string& finding);

// `err` in place of a `text` that would hide it: an open outcome's own error says more.
kx::Error unlessOpen(const kx::Error& err, std::string text);

// Created objects older than this before the request count as candidates too: the cloud's
// clock and ours need not agree.
inline constexpr auto kClockSkew = std::chrono::minutes(2);

// Where to look once the write's outcome is open: the operation's context, or a short one of
// its own once the operation's time-out has passed, so that the user learns what the cloud holds.
kx::Context contextForCheck(const kx::Context& ctx);

// Runs `create` (one POST of `options`); on an open outcome lists the collection for the
// objects `check` accepts that were created since the request (less the skew) and fails
// with their names and import commands.
template <class R, class O>
kx::Result<R> createOnce(const CompositeClient& client, const kx::Context& ctx, const std::string& objectName,
                         const CreateCheck<R, O>& check, const O& options,
                         const std::function<kx::Result<R>()>& create) {
  constexpr bool timed = requires(const R& r) { r.CreatedAt; };
  const auto since = client.clock().now() - kClockSkew;
  const bool liveBefore = !ctx.done();
  auto object = create();
  if (object) return object;
  if (!mayHaveTakenEffect(object.error(), liveBefore && deadlinePassed(ctx))) return object;
  const kx::Context checkCtx = contextForCheck(ctx);
  kx::Result<std::vector<CreateCandidate>> candidates = std::vector<CreateCandidate>{};
  if (auto all = check.list(*client.APIClient, checkCtx); !all) {
    candidates = kx::fail(all.error());
  } else {
    for (const auto& r : *all) {
      if (!check.sameAs(r, options)) continue;
      CreateCandidate c{.ID = r.ID};
      if constexpr (requires { r.Name; })
        c.Name = r.Name;
      else
        c.Name = r.Description;
      if constexpr (timed) c.CreatedAt = r.CreatedAt;
      if (c.CreatedAt && *c.CreatedAt < since) continue;
      candidates->push_back(std::move(c));
    }
  }
  const OpenCreate what{objectName, check.terraformType, check.describe(options)};
  return kx::fail(ambiguousCreate(what, timed, object.error(), candidates));
}

// The hand-written creates: `create` of `options`, checked by name against `list`.
template <class R, class O>
kx::Result<R> createOnceByName(const CompositeClient& client, const kx::Context& ctx,
                               const std::string& objectName, std::string_view terraformType,
                               kx::Result<std::vector<R>> (*list)(const api::Client&, const kx::Context&),
                               kx::Result<R> (*create)(const api::Client&, const kx::Context&, const O&),
                               const O& options) {
  return createOnce<R, O>(client, ctx, objectName, sameName<R, O>(std::string(terraformType), list), options,
                          [&] { return create(*client.APIClient, ctx, options); });
}

// Runs `act` (one POST); on an open outcome reads the object with `read` and returns what it
// read when `tookEffect` finds the action done in it, else fails saying what is known.
template <class R>
kx::Result<R> actOnce(const kx::Context& ctx, const std::string& action,
                      const std::function<kx::Result<R>()>& act,
                      const std::function<kx::Result<R>(const kx::Context&)>& read,
                      const std::function<bool(const R&)>& tookEffect) {
  const bool liveBefore = !ctx.done();
  auto done = act();
  if (done || !mayHaveTakenEffect(done.error(), liveBefore && deadlinePassed(ctx))) return done;
  auto object = read(contextForCheck(ctx));
  if (!object)
    return kx::fail(ambiguousAction(
        action, done.error(),
        "Reading the object to see whether it took effect failed: " + object.error().message() + "."));
  if (tookEffect(*object)) return object;
  return kx::fail(
      ambiguousAction(action, done.error(), "A read of the object shows it has not taken effect."));
}

}  // namespace kestrane
