// The generic resource operations most resources are wired from: each binds a display
// name, the API operation(s) and the resource's own options builder, attribute writer,
// availability test or state refresher, and yields an ordinary CRUD entry.
//
// This header declares them; their bodies (generic_operation_bodies.h) are compiled once per
// collection: a resource's source declares them with KX_GENERIC_OPERATIONS_EXTERN, and its
// family's generic_operations.cpp compiles them with KX_GENERIC_OPERATIONS_INSTANTIATE (both
// at namespace kestrane scope). Editing a resource then does not compile them again, nor does
// its file read their headers.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "api/records_fwd.h"
#include "common/context.h"
#include "common/error.h"
#include "kestrane/create_check.h"
#include "tf/diagnostics.h"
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

struct CompositeClient;

// The configured clients, or an error diagnostic when the provider has none.
std::pair<const CompositeClient*, tf::Diagnostics> compositeClient(const tf::Meta& meta);

// `check` finds what a create whose answer was lost may have made; the create is never repeated.
template <class R, class O>
tf::CrudFunc resourceKestraneCreate(Creator<R, O> creator, std::string objectName, OptionsUpdater<O> updater,
                                    AttributeSetter<R> setter, CreateCheck<R, O> check);

// `missing` tells an object the cloud still lists but that is gone for good.
template <class R>
tf::CrudFunc resourceKestraneReadStatus(Reader<R> reader, std::string objectName, AttributeSetter<R> setter,
                                        MissingTest<R> missing);

template <class R>
tf::CrudFunc resourceKestraneRead(Reader<R> reader, std::string objectName, AttributeSetter<R> setter);

template <class R>
tf::CrudFunc resourceKestraneSetLockState(Locker<R> locker, Locker<R> unlocker, AttributeSetter<R> setter);

// `locksetter` may be empty: the update then never locks or unlocks.
template <class R, class O>
tf::CrudFunc resourceKestraneUpdateWithLock(Putter<R, O> putter, std::string objectName,
                                            NewFromID<O> newFromID, OptionsUpdater<O> updater,
                                            AttributeSetter<R> setter, tf::CrudFunc locksetter);

template <class R, class O>
tf::CrudFunc resourceKestraneUpdate(Putter<R, O> putter, std::string objectName, NewFromID<O> newFromID,
                                    OptionsUpdater<O> updater, AttributeSetter<R> setter);

// `refresher`, for an object the cloud deletes over time, tells a repeated delete refused
// because the first try already began the deletion.
template <class R>
tf::CrudFunc resourceKestraneDelete(Deleter<R> deleter, std::string objectName,
                                    StateRefresher<R> refresher = {});

// The delete, then the wait through `pending` for `target` (or the object's absence).
template <class R>
tf::CrudFunc resourceKestraneDeleteAndWait(Deleter<R> deleter, std::string objectName,
                                           std::vector<std::string> pending, std::vector<std::string> target,
                                           StateRefresher<R> refresher);

#define KX_GENERIC_OPERATIONS_(prefix, R, O)                                                               \
  prefix template tf::CrudFunc resourceKestraneCreate<R, O>(Creator<R, O>, std::string, OptionsUpdater<O>, \
                                                            AttributeSetter<R>, CreateCheck<R, O>);        \
  prefix template tf::CrudFunc resourceKestraneReadStatus<R>(Reader<R>, std::string, AttributeSetter<R>,   \
                                                             MissingTest<R>);                              \
  prefix template tf::CrudFunc resourceKestraneRead<R>(Reader<R>, std::string, AttributeSetter<R>);        \
  prefix template tf::CrudFunc resourceKestraneSetLockState<R>(Locker<R>, Locker<R>, AttributeSetter<R>);  \
  prefix template tf::CrudFunc resourceKestraneUpdateWithLock<R, O>(                                       \
      Putter<R, O>, std::string, NewFromID<O>, OptionsUpdater<O>, AttributeSetter<R>, tf::CrudFunc);       \
  prefix template tf::CrudFunc resourceKestraneUpdate<R, O>(Putter<R, O>, std::string, NewFromID<O>,       \
                                                            OptionsUpdater<O>, AttributeSetter<R>);        \
  prefix template tf::CrudFunc resourceKestraneDelete<R>(Deleter<R>, std::string, StateRefresher<R>);      \
  prefix template tf::CrudFunc resourceKestraneDeleteAndWait<R>(                                           \
      Deleter<R>, std::string, std::vector<std::string>, std::vector<std::string>, StateRefresher<R>);
#define KX_GENERIC_OPERATIONS_EXTERN(R, O) KX_GENERIC_OPERATIONS_(extern, R, O)
#define KX_GENERIC_OPERATIONS_INSTANTIATE(R, O) KX_GENERIC_OPERATIONS_(, R, O)
// The same for the usual create check, of collections whose objects have a name.
#define KX_SAME_NAME_CHECK_(prefix, R, O) \
  prefix template CreateCheck<R, O> sameName<R, O>(std::string, CreateCheck<R, O>::List);
#define KX_SAME_NAME_CHECK_EXTERN(R, O) KX_SAME_NAME_CHECK_(extern, R, O)
#define KX_SAME_NAME_CHECK_INSTANTIATE(R, O) KX_SAME_NAME_CHECK_(, R, O)

// The identifiers of the records, in order.
template <class T, class F>
std::vector<std::string> idList(const std::vector<T>& records, F&& id) {
  // Duplicates are kept, and no records give an empty list.
  std::vector<std::string> out;
  out.reserve(records.size());
  for (const auto& r : records) out.push_back(id(r));
  return out;
}

}  // namespace kestrane
