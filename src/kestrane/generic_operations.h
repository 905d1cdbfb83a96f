// The generic resource operations most resources are wired from: each binds a display
// name, the API operation(s) and the resource's own options builder, attribute writer,
// availability test or state refresher, and yields an ordinary CRUD entry.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "api/record.h"
#include "common/context.h"
#include "common/log.h"
#include "kestrane/ambiguous_write.h"
#include "kestrane/config.h"
#include "kestrane/diag.h"
#include "kestrane/status_wait.h"
#include "tf/resource_data.h"
#include "tf/schema.h"
#include "tf/waiter.h"

namespace kestrane {

// The API operations, free functions over the client: one sends a request record, the
// other names its object by identifier. Each role has its own name so a signature says
// which call it takes.
template <class R, class O>
using RecordCall = std::function<kx::Result<R>(const api::Client&, const kx::Context&, O)>;
template <class R>
using IDCall = std::function<kx::Result<R>(const api::Client&, const kx::Context&, const std::string&)>;
template <class R, class O>
using Creator = RecordCall<R, O>;
template <class R, class O>
using Putter = RecordCall<R, O>;
template <class R>
using Reader = IDCall<R>;
template <class R>
using Deleter = IDCall<R>;
template <class R>
using Locker = IDCall<R>;
// The resource's own functions.
template <class O>
using OptionsUpdater = std::function<tf::Diagnostics(const tf::ResourceData&, O&)>;
template <class R>
using AttributeSetter = std::function<tf::Diagnostics(tf::ResourceData&, const R&)>;
template <class R>
using MissingTest = std::function<bool(const R&)>;
template <class O>
using NewFromID = std::function<O(const std::string&)>;
template <class R>
using StateRefresher = std::function<std::function<tf::RefreshResult<R>()>(
    const api::Client&, const kx::Context&, const std::string&)>;
// Whether an object is on its way out: asked when a repeated delete is refused.
using DeletionUnderway = std::function<bool(const api::Client&, const kx::Context&, const std::string&)>;

// The configured clients, or an error diagnostic when the provider has none.
std::pair<const CompositeClient*, tf::Diagnostics> compositeClient(const tf::Meta& meta);

namespace detail {

// Updater diagnostics: errors stop the operation; warnings alone are dropped.
inline bool stops(const tf::Diagnostics& diags) { return diags.hasError(); }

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
  if (!refresher) return {};
  return [refresher](const api::Client& c, const kx::Context& ctx, const std::string& id) {
    tf::RefreshResult<R> r = refresher(c, ctx, id)();
    if (r.error) return isAPINotFound(*r.error);
    return r.state == "deleting" || r.state == "deleted";
  };
}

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
  d.setId("");
  return {};
}

}  // namespace detail

// `check` finds what a create whose answer was lost may have made; the create is never repeated.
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
    auto object = createOnce<R, O>(*client, ctx, objectName, check, options,
                                   [&] { return creator(*client->APIClient, ctx, options); });
    if (!object) return kestraneFromErrList(object.error());
    return detail::setFromReturned(d, *object, setter);
  };
}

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
      if (!d.isNewResource() && isAPINotFound(object.error())) return detail::removeFromState(d, objectName);
      return kestraneFromErrList(object.error());
    }
    if (missing(*object)) return detail::removeFromState(d, objectName);
    return detail::setFromReturned(d, *object, setter);
  };
}

template <class R>
tf::CrudFunc resourceKestraneRead(Reader<R> reader, std::string objectName, AttributeSetter<R> setter) {
  return resourceKestraneReadStatus<R>(std::move(reader), std::move(objectName), std::move(setter),
                                       [](const R&) { return false; });
}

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

// `locksetter` may be empty: the update then never locks or unlocks.
template <class R, class O>
tf::CrudFunc resourceKestraneUpdateWithLock(Putter<R, O> putter, std::string objectName,
                                            NewFromID<O> newFromID, OptionsUpdater<O> updater,
                                            AttributeSetter<R> setter, tf::CrudFunc locksetter) {
  return [=](const kx::Context& ctx, tf::ResourceData& d, const tf::Meta& meta) -> tf::Diagnostics {
    auto [client, diags] = compositeClient(meta);
    if (!client) return diags;
    O options = newFromID(d.id());
    if (auto u = updater(d, options); detail::stops(u)) return u;
    kx::logf("[DEBUG] {} update configuration: {}", objectName, api::printRecord(options));
    auto object = putter(*client->APIClient, ctx, std::move(options));
    if (!object) return kestraneFromErrList(object.error());
    kx::logf("[DEBUG] setting details from returned object: {}", api::printRecord(*object));
    if (locksetter && d.hasChange("locked")) return locksetter(ctx, d, meta);
    return setter(d, *object);
  };
}

template <class R, class O>
tf::CrudFunc resourceKestraneUpdate(Putter<R, O> putter, std::string objectName, NewFromID<O> newFromID,
                                    OptionsUpdater<O> updater, AttributeSetter<R> setter) {
  return resourceKestraneUpdateWithLock<R, O>(std::move(putter), std::move(objectName), std::move(newFromID),
                                              std::move(updater), std::move(setter), nullptr);
}

// `refresher`, for an object the cloud deletes over time, tells a repeated delete refused
// because the first try already began the deletion (see deleteObject).
template <class R>
tf::CrudFunc resourceKestraneDelete(Deleter<R> deleter, std::string objectName,
                                    StateRefresher<R> refresher = {}) {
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
  tf::CrudFunc remove = resourceKestraneDelete<R>(std::move(deleter), std::move(objectName), refresher);
  return [=](const kx::Context& ctx, tf::ResourceData& d, const tf::Meta& meta) -> tf::Diagnostics {
    if (auto diags = remove(ctx, d, meta); diags.hasError()) return diags;
    return detail::waitDeleted<R>(ctx, d, meta, pending, target, refresher);
  };
}

// The identifiers of the records, in order.
template <class T, class F>
std::vector<std::string> idList(const std::vector<T>& records, F&& id) {
  std::vector<std::string> out;
  out.reserve(records.size());
  for (const auto& r : records) out.push_back(id(r));
  return out;
}

}  // namespace kestrane
