/*
 * Checks the control flow that the generic resource builders wrap around an API operation: which
 * calls are made, in what order, and what ends up in the resource state or the diagnostics. The
 * fixture's factories build callables that append to the shared `calls` list and return a
 * recognisable object, so a test runs the built operation on a `Data` and then compares `calls`,
 * the diagnostics and the state. The tests that wait for a delete add a scripted list of states
 * and a fake clock. The last test covers `idList` on its own.
 */
#include <gtest/gtest.h>

#include "api/api_error.h"
#include "api/client.h"
#include "api/config_maps.h"
#include "kestrane/generic_operation_bodies.h"
#include "log_capture.h"
#include "sim_fixture.h"
#include "tests/support/fake_clock.h"
#include "tf/attribute_writer.h"

namespace kestrane {
namespace {

using testing::Data;
using testing::str;

// Lock routing and waiting need no cloud: the API operations are stand-ins that record
// their calls and answer records named after themselves.
class GenericOperationsTest : public testing::SimFixture {
 protected:
  // Both attributes are optional, so a test can build a `Data` from as few values as it needs,
  // down to none.
  static tf::Resource lockable() {
    tf::Resource r;
    r.schema["name"] = {.type = tf::ValueType::String, .optional = true};
    r.schema["locked"] = {.type = tf::ValueType::Bool, .optional = true};
    return r;
  }

  // The returned object carries `name` as its Name, so the "name" attribute later shows whose
  // answer was written to the state. The callable holds `this` and must not outlive the fixture.
  IDCall<api::ConfigMap> answering(std::string name) {
    return [this, name](const api::Client&, const kx::Context&,
                        const std::string&) -> kx::Result<api::ConfigMap> {
      calls.push_back(name);
      return api::ConfigMap{.ID = "cfg-12345", .Name = name};
    };
  }
  // Echoes the ID from the options, so the id survives an update only if the options were built
  // from it.
  Putter<api::ConfigMap, api::ConfigMapOptions> putter() {
    return [this](const api::Client&, const kx::Context&,
                  api::ConfigMapOptions o) -> kx::Result<api::ConfigMap> {
      calls.push_back("put");
      return api::ConfigMap{.ID = o.ID, .Name = "put"};
    };
  }
  AttributeSetter<api::ConfigMap> setter() {
    return [](tf::ResourceData& d, const api::ConfigMap& m) {
      d.setId(m.ID);
      tf::AttributeWriter w(d);
      w.set("name", m.Name);
      return std::move(w).diagnostics();
    };
  }
  // Builds the update under test. A null lock setter stands for a resource without locking, and
  // the updater adds nothing to the options and reports no errors.
  tf::CrudFunc update(bool withLock) {
    auto lock =
        resourceKestraneSetLockState<api::ConfigMap>(answering("lock"), answering("unlock"), setter());
    return resourceKestraneUpdateWithLock<api::ConfigMap, api::ConfigMapOptions>(
        putter(), "Widget", [](const std::string& id) { return api::ConfigMapOptions{.ID = id}; },
        [](const tf::ResourceData&, api::ConfigMapOptions&) { return tf::Diagnostics{}; }, setter(),
        withLock ? lock : nullptr);
  }

  std::vector<std::string> calls;
};

// The put comes first and the lock call follows only if `locked` differs between prior and planned
// state. From false to true gives put, lock and the name "lock", because the later answer
// overwrites the one from the put; from true to true gives put alone.
TEST_F(GenericOperationsTest, UpdateRoutesLockChangesThroughTheLockSetter) {
  struct Case {
    bool withLock;
    bool priorLocked, locked;
    std::vector<std::string> calls;
    std::string name;  // written from the object of the last call
  };
  for (const Case& c : std::initializer_list<Case>{
           {true, false, true, {"put", "lock"}, "lock"},
           {true, true, false, {"put", "unlock"}, "unlock"},
           {true, true, true, {"put"}, "put"},
           {false, false, true, {"put"}, "put"},  // no lock setter: no lock call
       }) {
    calls.clear();
    // Prior state, then planned state. The final flag is false for an existing object and true in
    // the create tests.
    Data d(lockable(), {{"id", str("cfg-12345")}, {"locked", tf::Value::boolean(c.priorLocked)}},
           {{"id", str("cfg-12345")}, {"locked", tf::Value::boolean(c.locked)}}, false);
    auto diags = update(c.withLock)(ctx, *d, meta);
    EXPECT_TRUE(diags.empty());
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(d->getString("name"), c.name);
  }
}

TEST_F(GenericOperationsTest, UpdaterErrorsStopBeforeAnyRequest) {
  auto op = resourceKestraneCreate<api::ConfigMap, api::ConfigMapOptions>(
      [this](const api::Client&, const kx::Context&, api::ConfigMapOptions) -> kx::Result<api::ConfigMap> {
        calls.push_back("create");
        return api::ConfigMap{};
      },
      "Widget",
      [](const tf::ResourceData&, api::ConfigMapOptions&) {
        tf::Diagnostics diags;
        diags.addError("bad user data");
        return diags;
      },
      setter(), sameName<api::ConfigMap, api::ConfigMapOptions>("kestrane_widget", nullptr));
  Data d(lockable(), {}, {}, true);
  auto diags = op(ctx, *d, meta);
  // Exactly one diagnostic: the updater's error is passed on and nothing is added to it.
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary, "bad user data");
  EXPECT_TRUE(calls.empty());
}

// An empty `tf::Meta` holds no client. The read has to report that as a diagnostic before it calls
// the API operation.
TEST_F(GenericOperationsTest, UnconfiguredProviderIsAnError) {
  auto op = resourceKestraneRead<api::ConfigMap>(answering("read"), "Widget", setter());
  Data d(lockable(), {{"id", str("cfg-12345")}}, {{"id", str("cfg-12345")}}, false);
  auto diags = op(ctx, *d, tf::Meta{});
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_TRUE(calls.empty());
}

TEST_F(GenericOperationsTest, DeleteAndWaitRemovesOnlyWhenDeleted) {
  // Declared before the composite that points to it, so it is destroyed after it. The composite is
  // a copy, which leaves the fixture's own client on its usual clock.
  kx::testing::FakeClock clock;
  auto composite = std::make_shared<CompositeClient>(*client);
  composite->Clock = &clock;
  tf::Meta waitingMeta = composite;

  struct Case {
    std::vector<std::string> states;
    bool ok;
  };
  // "active" and "deleting" are the pending states and "deleted" is the target. "failed" is in
  // neither list, so the second wait ends in an error and the id stays.
  for (const Case& c : std::initializer_list<Case>{{{"active", "deleting", "deleted"}, true},
                                                   {{"active", "failed"}, false}}) {
    // Held by shared pointer because the refresher and the closures it returns are copied: each
    // copy must consume the same script.
    auto states = std::make_shared<std::vector<std::string>>(c.states);
    StateRefresher<api::ConfigMap> refresher = [states](const api::Client&, const kx::Context&,
                                                        const std::string&) {
      return [states]() -> tf::RefreshResult<api::ConfigMap> {
        std::string s = states->front();
        // The last state is never erased, so `front()` stays valid and further polls repeat it.
        if (states->size() > 1) states->erase(states->begin());
        return {.object = api::ConfigMap{}, .state = s, .error = std::nullopt};
      };
    };
    auto op = resourceKestraneDeleteAndWait<api::ConfigMap>(answering("delete"), "Widget",
                                                            {"deleting", "active"}, {"deleted"}, refresher);
    Data d(lockable(), {{"id", str("cfg-12345")}}, {{"id", str("cfg-12345")}}, false);
    auto diags = op(ctx, *d, waitingMeta);
    EXPECT_EQ(diags.hasError(), !c.ok);
    // An empty id takes the object out of the state; after a failed wait it must remain, since the
    // object may still exist.
    EXPECT_EQ(d->id(), c.ok ? "" : "cfg-12345");
  }
}

// A locked object cannot be destroyed or replaced in the same apply that unlocks it: the
// refusal says how to get out; other refusals are passed on as they are.
TEST_F(GenericOperationsTest, ADeleteRefusedForALockSaysHowToUnlock) {
  struct Case {
    const char* errorName;
    std::string detail;
  };
  // Only the error name `resource_locked` earns the advice. The second case has the same message
  // text under another name and gets no addition, so the text itself is not what is matched.
  for (const Case& c :
       {Case{"resource_locked",
             "The widget cfg-12345 is locked and cannot be deleted\n\nSet `locked = false` and apply "
             "first; then destroy or replace it."},
        Case{"invalid_state", "The widget cfg-12345 is locked and cannot be deleted"}}) {
    api::APIError refusal;
    refusal.StatusCode = c.errorName == std::string("resource_locked") ? 409 : 422;
    refusal.ErrorName = c.errorName;
    refusal.Errors = {"The widget cfg-12345 is locked and cannot be deleted"};
    // Captures `refusal` by reference, which is enough because the operation runs within the same
    // iteration.
    auto op = resourceKestraneDelete<api::ConfigMap>(
        [&](const api::Client&, const kx::Context&, const std::string&) -> kx::Result<api::ConfigMap> {
          return std::unexpected(kx::Error::of(refusal));
        },
        "Widget");
    Data d(lockable(), {{"id", str("cfg-12345")}}, {{"id", str("cfg-12345")}}, false);
    auto diags = op(ctx, *d, meta);
    ASSERT_EQ(diags.size(), 1u) << c.errorName;
    EXPECT_EQ(diags[0].summary, c.errorName);
    EXPECT_EQ(diags[0].detail, c.detail);
  }
}

// A repeat of a delete whose first answer was lost finds the object gone (404) or being
// deleted (422, confirmed by a read), and a delete wait that finds the object gone is done;
// the same answers to a first try are errors.
TEST_F(GenericOperationsTest, DeletesDoneByAnEarlierTryOrGoneDuringTheWaitSucceed) {
  kx::testing::FakeClock clock;
  auto composite = std::make_shared<CompositeClient>(*client);
  composite->Clock = &clock;
  tf::Meta waitingMeta = composite;
  // `repeated` marks the error as the answer to a retried request, the one thing that separates
  // the "first try" cases from the "repeat" cases.
  auto apiError = [](int status, bool repeated) {
    api::APIError e;
    e.StatusCode = status;
    e.Repeated = repeated;
    return kx::Error::of(e);
  };

  struct Case {
    std::string name;
    int deleteStatus;  // 0: the delete succeeds
    bool repeated;
    std::vector<std::string> states;  // what the reads find in turn; "404" is a 404 answer
    bool ok;
  };
  // In "repeat 422, deleting" the confirming read takes "deleting" and the wait then finds
  // "deleted". In "repeat 422, still active" the read finds the object untouched, so the 422
  // stands. "first try 404" fails although its script says "deleted": the script cannot excuse a
  // first answer.
  for (const Case& c : std::initializer_list<Case>{
           {"first try 404", 404, false, {"deleted"}, false},
           {"repeat 404", 404, true, {"404"}, true},
           {"repeat 422, deleting", 422, true, {"deleting", "deleted"}, true},
           {"repeat 422, still active", 422, true, {"active"}, false},
           {"first try 422", 422, false, {"deleting", "deleted"}, false},
           {"404 in the wait", 0, false, {"deleting", "404"}, true},
       }) {
    SCOPED_TRACE(c.name);
    auto states = std::make_shared<std::vector<std::string>>(c.states);
    StateRefresher<api::ConfigMap> refresher = [states, apiError](const api::Client&, const kx::Context&,
                                                                  const std::string&) {
      return [states, apiError]() -> tf::RefreshResult<api::ConfigMap> {
        std::string s = states->front();
        if (states->size() > 1) states->erase(states->begin());
        // Not marked as repeated: a 404 during the wait counts as done because the delete was
        // already accepted.
        if (s == "404") return {.object = {}, .state = "", .error = apiError(404, false)};
        return {.object = api::ConfigMap{}, .state = s, .error = std::nullopt};
      };
    };
    Deleter<api::ConfigMap> deleter = [&c, apiError](const api::Client&, const kx::Context&,
                                                     const std::string&) -> kx::Result<api::ConfigMap> {
      if (c.deleteStatus != 0) return std::unexpected(apiError(c.deleteStatus, c.repeated));
      return api::ConfigMap{};
    };
    auto op = resourceKestraneDeleteAndWait<api::ConfigMap>(deleter, "Widget", {"deleting", "active"},
                                                            {"deleted"}, refresher);
    Data d(lockable(), {{"id", str("cfg-12345")}}, {{"id", str("cfg-12345")}}, false);
    auto diags = op(ctx, *d, waitingMeta);
    EXPECT_EQ(diags.hasError(), !c.ok);
    EXPECT_EQ(d->id(), c.ok ? "" : "cfg-12345");
  }
}

// The ids come back in input order, neither sorted nor filtered: the empty one keeps its place.
TEST(IdListTest, KeepsOrder) {
  std::vector<api::ConfigMap> maps{{.ID = "b"}, {.ID = "a"}, {.ID = ""}};
  EXPECT_EQ(idList(maps, [](const api::ConfigMap& m) { return m.ID; }),
            (std::vector<std::string>{"b", "a", ""}));
}

}  // namespace
}  // namespace kestrane
