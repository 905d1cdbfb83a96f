// The bodies of the generic operations (declared in generic_operations.h): included by the
// files that compile them for a collection, and by tests.
#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "api/record.h"
#include "common/log.h"
#include "kestrane/ambiguous_write.h"
#include "kestrane/config.h"
#include "kestrane/diag.h"
#include "kestrane/generic_operations.h"
#include "kestrane/status_wait.h"

namespace kestrane {

namespace detail {

// Updater diagnostics: errors stop the operation; warnings alone are dropped.
inline bool stops(const tf::Diagnostics& diags) { return diags.hasError(); }

// Last step of create, read and lock changes: state is filled from the object the API returned,
// not from the options sent, so values chosen by the API end up in it.
template <class R>
tf::Diagnostics setFromReturned(tf::ResourceData& d, const R& object, const AttributeSetter<R>& setter) {
  kx::logf("[DEBUG] setting details from returned object: {}", api::printRecord(object));
  return setter(d, object);
}

tf::Diagnostics removeFromState(tf::ResourceData& d, const std::string& objectName);
tf::Diagnostics deleteObject(const kx::Context& ctx, tf::ResourceData& d, const tf::Meta& meta,
                             const Deleter<std::monostate>& deleter, const std::string& objectName,
                             const DeletionUnderway& underway);

// One refresh finds the object gone, or deleting or deleted.
template <class R>
DeletionUnderway deletionUnderway(StateRefresher<R> refresher) {
  // Without a refresher the result is an empty function, so whoever receives it must test it
  // before calling.
  if (!refresher) return {};
  return [refresher](const api::Client& c, const kx::Context& ctx, const std::string& id) {
    // The first call only builds the refresh function for this id; the second pair of parentheses
    // runs it, once and without waiting.
    tf::RefreshResult<R> r = refresher(c, ctx, id)();
    // Only a 404 counts as a deletion underway. Any other error, such as a failed connection,
    // proves nothing about the object and gives false.
    if (r.error) return isAPINotFound(*r.error);
    return r.state == "deleting" || r.state == "deleted";
  };
}

// Waits until the object reaches a target state or is gone, then clears the id. The id must still
// be set on entry, since the refresher is built from it, and the refresher itself must not be
// empty. On a timeout or other error the id stays, so the object remains in state.
template <class R>
tf::Diagnostics waitDeleted(const kx::Context& ctx, tf::ResourceData& d, const tf::Meta& meta,
                            const std::vector<std::string>& pending, const std::vector<std::string>& target,
                            const StateRefresher<R>& refresher) {
  auto [client, diags] = compositeClient(meta);
  if (!client) return diags;
  auto r = waitForStatus<R>(ctx, client->clock(), refresher(*client->APIClient, ctx, d.id()),
                            {.pending = pending, .target = target, .timeout = d.timeout("delete")});
  // Gone before it was seen deleted: the delete is done all the same.
  if (!r && !isAPINotFound(r.error())) return kestraneFromErrList(r.error());
  // An empty id tells Terraform that the resource no longer exists.
  d.setId("");
  return {};
}

}  // namespace detail

// Builds the options from the configuration, sends them and fills state from the answer. An error
// from the client or the updater returns before any request is made.
template <class R, class O>
tf::CrudFunc resourceKestraneCreate(Creator<R, O> creator, std::string objectName, OptionsUpdater<O> updater,
                                    AttributeSetter<R> setter, CreateCheck<R, O> check) {
  return [=](const kx::Context& ctx, tf::ResourceData& d, const tf::Meta& meta) -> tf::Diagnostics {
    auto [client, diags] = compositeClient(meta);
    if (!client) return diags;
    kx::logf("[INFO] Creating {}", objectName);
    O options{};
    if (auto u = updater(d, options); detail::stops(u)) return u;
    kx::logf("[INFO] {} create configuration: {}", objectName, api::printRecord(options));
    // The request is passed as a closure next to the options and the check, which leaves the
    // sending to createOnce. The closure refers to locals of this call, so it must not outlive it.
    auto object = createOnce<R, O>(*client, ctx, objectName, check, options,
                                   [&] { return creator(*client->APIClient, ctx, options); });
    if (!object) return kestraneFromErrList(object.error());
    return detail::setFromReturned(d, *object, setter);
  };
}

// Two findings take the object out of state: a 404, and an object that the API still returns but
// `missing` reports as gone. `missing` is called without a test, so it must not be empty.
template <class R>
tf::CrudFunc resourceKestraneReadStatus(Reader<R> reader, std::string objectName, AttributeSetter<R> setter,
                                        MissingTest<R> missing) {
  return [=](const kx::Context& ctx, tf::ResourceData& d, const tf::Meta& meta) -> tf::Diagnostics {
    const std::string id = d.id();
    auto [client, diags] = compositeClient(meta);
    if (!client) return diags;
    kx::logf("[DEBUG] {} resource read called for {}", objectName, id);
    auto object = reader(*client->APIClient, ctx, id);
    if (!object) {
      // For a resource created in this same run a 404 is returned as an error instead; removing it
      // would lose track of an object that was just made.
      if (!d.isNewResource() && isAPINotFound(object.error())) return detail::removeFromState(d, objectName);
      return kestraneFromErrList(object.error());
    }
    if (missing(*object)) return detail::removeFromState(d, objectName);
    return detail::setFromReturned(d, *object, setter);
  };
}

// A read in which no returned object counts as missing, so only a 404 can remove it from state.
template <class R>
tf::CrudFunc resourceKestraneRead(Reader<R> reader, std::string objectName, AttributeSetter<R> setter) {
  return resourceKestraneReadStatus<R>(std::move(reader), std::move(objectName), std::move(setter),
                                       [](const R&) { return false; });
}

// Sends one request, chosen by the wanted value of `locked`, and fills state from the answer. It
// has the shape of a CrudFunc, so it can be passed as the `locksetter` of
// resourceKestraneUpdateWithLock.
template <class R>
tf::CrudFunc resourceKestraneSetLockState(Locker<R> locker, Locker<R> unlocker, AttributeSetter<R> setter) {
  return [=](const kx::Context& ctx, tf::ResourceData& d, const tf::Meta& meta) -> tf::Diagnostics {
    const bool locked = d.getBool("locked");
    kx::logf("[INFO] Setting lock state to {}", locked);
    auto [client, diags] = compositeClient(meta);
    if (!client) return diags;
    auto object = (locked ? locker : unlocker)(*client->APIClient, ctx, d.id());
    if (!object) return kestraneFromErrList(object.error());
    return detail::setFromReturned(d, *object, setter);
  };
}

// Sends the changed options first and the lock change second, as two requests. If the second
// fails, the first has already taken effect.
template <class R, class O>
tf::CrudFunc resourceKestraneUpdateWithLock(Putter<R, O> putter, std::string objectName,
                                            NewFromID<O> newFromID, OptionsUpdater<O> updater,
                                            AttributeSetter<R> setter, tf::CrudFunc locksetter) {
  return [=](const kx::Context& ctx, tf::ResourceData& d, const tf::Meta& meta) -> tf::Diagnostics {
    auto [client, diags] = compositeClient(meta);
    if (!client) return diags;
    // Starts from options that carry only what newFromID puts there; the updater then adds the
    // values from the configuration.
    O options = newFromID(d.id());
    if (auto u = updater(d, options); detail::stops(u)) return u;
    kx::logf("[DEBUG] {} update configuration: {}", objectName, api::printRecord(options));
    auto object = putter(*client->APIClient, ctx, std::move(options));
    if (!object) return kestraneFromErrList(object.error());
    kx::logf("[DEBUG] setting details from returned object: {}", api::printRecord(*object));
    // The lock setter's result is returned as it is, and `setter` is not run on the object from
    // the put. The lock setter must therefore write the state itself, as
    // resourceKestraneSetLockState does from its newer answer.
    if (locksetter && d.hasChange("locked")) return locksetter(ctx, d, meta);
    return setter(d, *object);
  };
}

// The null lock setter makes a change of `locked` irrelevant here: state is written from the put's
// answer.
template <class R, class O>
tf::CrudFunc resourceKestraneUpdate(Putter<R, O> putter, std::string objectName, NewFromID<O> newFromID,
                                    OptionsUpdater<O> updater, AttributeSetter<R> setter) {
  return resourceKestraneUpdateWithLock<R, O>(std::move(putter), std::move(objectName), std::move(newFromID),
                                              std::move(updater), std::move(setter), nullptr);
}

template <class R>
tf::CrudFunc resourceKestraneDelete(Deleter<R> deleter, std::string objectName, StateRefresher<R> refresher) {
  // Drops the deleter's typed result and keeps its error, so the non-template deleteObject can
  // serve every record type.
  Deleter<std::monostate> drop = [deleter](const api::Client& c, const kx::Context& ctx,
                                           const std::string& id) -> kx::Result<std::monostate> {
    auto r = deleter(c, ctx, id);
    if (!r) return std::unexpected(r.error());
    return std::monostate{};
  };
  return [=, underway = detail::deletionUnderway<R>(std::move(refresher))](
             const kx::Context& ctx, tf::ResourceData& d, const tf::Meta& meta) {
    return detail::deleteObject(ctx, d, meta, drop, objectName, underway);
  };
}

template <class R>
tf::CrudFunc resourceKestraneDeleteAndWait(Deleter<R> deleter, std::string objectName,
                                           std::vector<std::string> pending, std::vector<std::string> target,
                                           StateRefresher<R> refresher) {
  // The refresher is copied here, not moved, because the wait below needs it as well. Although a
  // plain delete accepts an empty one, this function does not.
  tf::CrudFunc remove = resourceKestraneDelete<R>(std::move(deleter), std::move(objectName), refresher);
  return [=](const kx::Context& ctx, tf::ResourceData& d, const tf::Meta& meta) -> tf::Diagnostics {
    // Waiting starts only once the delete itself has returned without an error.
    if (auto diags = remove(ctx, d, meta); diags.hasError()) return diags;
    return detail::waitDeleted<R>(ctx, d, meta, pending, target, refresher);
  };
}

}  // namespace kestrane
