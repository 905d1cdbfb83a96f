// The fault matrix: each kind of failure the cloud can show, injected at each step of a
// config map's and a server's life, driven through the real CLI. Every cell checks what the
// user is told, what the state holds afterwards, that a fault-free run converges to an
// empty plan and that the cloud holds nothing the state does not know of.
//
// Each cell is its own test with its own simulator and folder, so that ctest runs them side
// by side: retries back off for real here and server waits poll on their fixed schedule.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "fixture.h"
#include "harness.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

enum class Kind { ConfigMap, Server };
// Where the fault strikes: the request that creates, a poll of the create's wait, the
// refresh of a plan, the update, the delete request, a poll of the delete's wait.
enum class Phase { Create, CreateWait, Read, Update, Delete, DeleteWait };
// The *Lost faults strike after the cloud carried the request out, their answer lost on the way.
enum class Fault {
  E500,
  E503,
  E503Lasting,
  E429AtBudget,
  Delay,
  Drop,
  Malformed,
  E404,
  E502Lost,
  E504Lost,
  DropLost
};
// What the state holds for the resource after the faulted run.
enum class After { Absent, Present };

struct Cell {
  Kind kind;
  Phase phase;
  Fault fault;
  int exitCode;       // of the faulted run (plan -detailed-exitcode: 2 for changes)
  std::string shows;  // in its output
  After after;
  int orphans = 0;  // live objects the cloud holds that the converged state does not
};

// Four retries follow the first answer: five busy answers exhaust them, four do not.
constexpr int kRetryBudget = 4;

std::string kindName(Kind k) { return k == Kind::ConfigMap ? "ConfigMap" : "Server"; }

std::string phaseName(Phase p) {
  switch (p) {
    case Phase::Create:
      return "Create";
    case Phase::CreateWait:
      return "CreateWait";
    case Phase::Read:
      return "Read";
    case Phase::Update:
      return "Update";
    case Phase::Delete:
      return "Delete";
    case Phase::DeleteWait:
      return "DeleteWait";
  }
  return "";
}

std::string faultName(Fault f) {
  switch (f) {
    case Fault::E500:
      return "Status500";
    case Fault::E503:
      return "Status503Once";
    case Fault::E503Lasting:
      return "Status503Lasting";
    case Fault::E429AtBudget:
      return "Status429AtBudget";
    case Fault::Delay:
      return "DelayPastTimeout";
    case Fault::Drop:
      return "DroppedConnection";
    case Fault::Malformed:
      return "MalformedBody";
    case Fault::E404:
      return "Status404";
    case Fault::E502Lost:
      return "Status502AfterCarryingOut";
    case Fault::E504Lost:
      return "Status504AfterCarryingOut";
    case Fault::DropLost:
      return "DroppedAfterCarryingOut";
  }
  return "";
}

void PrintTo(const Cell& c, std::ostream* os) {
  *os << kindName(c.kind) << " " << phaseName(c.phase) << " " << faultName(c.fault);
}

std::string collection(Kind k) { return k == Kind::ConfigMap ? "config_maps" : "servers"; }

// A config map's requests take milliseconds; a server's create and delete wait ten seconds
// before their first poll, so its time-out leaves room for one quick poll only.
std::string shortTimeout(Kind k) { return k == Kind::ConfigMap ? "3s" : "13s"; }

// Past the configured time-out, which bounds only the waits: a slow answer is awaited up to
// the limit on silence of any one request. Reads and updates have no time-out to configure,
// so their delay goes past that limit instead.
std::chrono::milliseconds pastTimeout(const Cell& c) {
  if (c.phase == Phase::Read || c.phase == Phase::Update) return 62s;
  return c.kind == Kind::ConfigMap ? 6s : 16s;
}

sim::FaultRule faultRule(const Cell& c) {
  const std::string base = "/1.0/" + collection(c.kind);
  const std::string member = base + (c.kind == Kind::ConfigMap ? "/cfg-[^/]+" : "/srv-[^/]+");
  sim::FaultRule r;
  switch (c.phase) {
    case Phase::Create:
      r.method = "POST";
      r.pathPattern = base;
      break;
    case Phase::CreateWait:
    case Phase::Read:
    case Phase::DeleteWait:
      r.method = "GET";
      r.pathPattern = member;
      break;
    case Phase::Update:
      r.method = "PUT";
      r.pathPattern = member;
      break;
    case Phase::Delete:
      r.method = "DELETE";
      r.pathPattern = member;
      break;
  }
  auto answer = [&](int status, const std::string& name) {
    r.status = status;
    r.body = R"({"error_name":")" + name + R"(","errors":["injected by the fault matrix"]})";
  };
  switch (c.fault) {
    case Fault::E500:
      answer(500, "internal_error");
      break;
    case Fault::E503:
      answer(503, "unavailable");
      break;
    case Fault::E503Lasting:
      answer(503, "unavailable");
      r.count = kRetryBudget + 1;
      break;
    case Fault::E429AtBudget:
      answer(429, "too_many_requests");
      r.count = kRetryBudget;
      break;
    case Fault::Delay:
      r.delay = pastTimeout(c);
      break;
    case Fault::Drop:
      r.dropConnection = true;
      break;
    case Fault::Malformed:
      r.malformedBody = true;
      break;
    case Fault::E404:
      answer(404, "not_found");
      break;
    case Fault::E502Lost:
      answer(502, "bad_gateway");
      r.afterServing = true;
      break;
    case Fault::E504Lost:
      answer(504, "gateway_timeout");
      r.afterServing = true;
      break;
    case Fault::DropLost:
      r.dropConnection = true;
      r.afterServing = true;
      break;
  }
  return r;
}

std::string address(Kind k) { return k == Kind::ConfigMap ? "kestrane_config_map.m" : "kestrane_server.s"; }

std::string config(const Cell& c, const std::string& name) {
  std::string timeouts;
  if (c.fault == Fault::Delay) {
    const bool deleting = c.phase == Phase::Delete || c.phase == Phase::DeleteWait;
    timeouts = "  timeouts {\n    " + std::string(deleting ? "delete" : "create") + " = \"" +
               shortTimeout(c.kind) + "\"\n  }\n";
  }
  if (c.kind == Kind::ConfigMap)
    return "resource \"kestrane_config_map\" \"m\" {\n  name = \"" + name +
           "\"\n  data = { settings = \"{\\\"workers\\\": 4}\" }\n" + timeouts + "}\n";
  return "resource \"kestrane_server\" \"s\" {\n  name  = \"" + name +
         "\"\n  image = \"img-3ikco\"\n  type  = \"typ-zx45f\"\n" + timeouts + "}\n";
}

// The resource's entry in `show -json`, null when the state has none.
nlohmann::json stateEntry(const Workspace& ws, Kind k) {
  auto show = showJSON(ws);
  if (show.is_discarded() || !show.contains("values")) return nullptr;
  for (const auto& r : show["values"]["root_module"].value("resources", nlohmann::json::array()))
    if (r.value("address", "") == address(k)) return r;
  return nullptr;
}

class FaultMatrixE2E : public SimTest, public ::testing::WithParamInterface<Cell> {
 protected:
  // Objects that exist in the cloud and are not on their way out.
  std::set<std::string> liveIds(Kind k) const {
    std::set<std::string> out;
    for (const auto& id : sim_->listIds(collection(k))) {
      const std::string status = sim_->object(collection(k), id)->value("status", "");
      if (status != "deleting" && status != "deleted") out.insert(id);
    }
    return out;
  }

  size_t faultMatches(const sim::FaultRule& r) const {
    const std::regex path(r.pathPattern);
    size_t n = 0;
    for (const auto& q : sim_->requests())
      if (q.method == r.method && std::regex_match(q.path, path)) ++n;
    return n;
  }
};

TEST_P(FaultMatrixE2E, Cell) {
  const Cell& c = GetParam();
  const sim::FaultRule rule = faultRule(c);
  const bool createPhase = c.phase == Phase::Create || c.phase == Phase::CreateWait;
  const bool deletePhase = c.phase == Phase::Delete || c.phase == Phase::DeleteWait;
  const std::set<std::string> seeded = liveIds(c.kind);

  ws_.writeConfig(config(c, "fm"));
  if (!createPhase) {
    auto setUp = ws_.apply();
    ASSERT_EQ(setUp.exitCode, 0) << setUp.all();
  }
  if (c.phase == Phase::Update) ws_.writeConfig(config(c, "fm-renamed"));

  sim_->clearRequests();
  ASSERT_TRUE(sim_->addFault(rule));
  RunResult faulted;
  switch (c.phase) {
    case Phase::Create:
    case Phase::CreateWait:
    case Phase::Update:
      faulted = ws_.apply();
      break;
    case Phase::Read:
      faulted = ws_.plan();
      break;
    case Phase::Delete:
      faulted = ws_.destroy();
      break;
    case Phase::DeleteWait:
      // No refresh first: the first read of the object is the wait's poll.
      faulted = ws_.run({"destroy", "-auto-approve", "-no-color", "-refresh=false"});
      break;
  }
  EXPECT_EQ(faulted.exitCode, c.exitCode) << faulted.all();
  EXPECT_NE(faulted.all().find(c.shows), std::string::npos) << "expected \"" << c.shows << "\" in\n"
                                                            << faulted.all();
  // The fault struck (a delayed request is logged only once answered): each of its
  // answers went out, and a run that got through sent the request once more, unless the
  // fault's answer was the way through (a delete's wait that finds the object gone).
  if (c.fault != Fault::Delay) {
    const bool answerEnds = c.phase == Phase::DeleteWait && c.fault == Fault::E404;
    const size_t least = static_cast<size_t>(rule.count) + (c.exitCode == 0 && !answerEnds ? 1 : 0);
    EXPECT_GE(faultMatches(rule), least) << rule.method << " " << rule.pathPattern;
  }

  const auto entry = stateEntry(ws_, c.kind);
  switch (c.after) {
    case After::Absent:
      EXPECT_TRUE(entry.is_null()) << entry.dump();
      break;
    case After::Present:
      ASSERT_FALSE(entry.is_null());
      EXPECT_FALSE(entry.value("tainted", false)) << entry.dump();
      break;
  }

  // The same step without the fault converges.
  sim_->clearFaults();
  if (deletePhase) {
    auto again = ws_.destroy();
    ASSERT_EQ(again.exitCode, 0) << again.all();
    EXPECT_TRUE(stateEntry(ws_, c.kind).is_null());
  } else {
    auto again = ws_.apply();
    ASSERT_EQ(again.exitCode, 0) << again.all();
    auto replan = ws_.plan();
    EXPECT_EQ(planOutcome(replan), PlanOutcome::NoChanges) << replan.all();
  }

  // Whatever the simulator still had in hand (a delayed request) is finished once it stops.
  const auto converged = stateEntry(ws_, c.kind);
  sim_->stop();
  std::set<std::string> live;
  for (const auto& id : liveIds(c.kind))
    if (!seeded.contains(id)) live.insert(id);
  if (!converged.is_null()) {
    const std::string id = converged["values"].value("id", "");
    EXPECT_TRUE(live.contains(id)) << id;
    live.erase(id);
  }
  EXPECT_EQ(live.size(), static_cast<size_t>(c.orphans))
      << "left in the cloud: " << ::testing::PrintToString(live);
}

// Shorthands for the table.
constexpr Kind CM = Kind::ConfigMap, SRV = Kind::Server;
constexpr After ABSENT = After::Absent, PRESENT = After::Present;
const std::string kApplied = "Apply complete!", kDestroyed = "Destroy complete!", kNoChanges = "No changes.";
const std::string kUndecodable = "the answer could not be decoded";
// A create whose connection broke is not sent again: the error names it.
const std::string kPostBroke = R"(Post "http://127.0.0.1:)";
const std::string kLostCreate = "terraform import ";

// Cells left out, and why:
// - CreateWait and DeleteWait of a config map: its create and delete answer at once; there
//   is no wait to poll.
// - Delay at Update (both) and at Read of a server: neither resource declares a read or
//   update time-out, so the `timeouts` block cannot shorten one; such a request is cut by
//   the 60 s limit on silence instead, shown once (it costs a minute), at the config map's
//   read.
const std::vector<Cell> kCells = {
    // Config map.
    {CM, Phase::Create, Fault::E500, 1, "internal_error", ABSENT},
    {CM, Phase::Create, Fault::E503, 0, kApplied, PRESENT},
    {CM, Phase::Create, Fault::E503Lasting, 1, "unavailable", ABSENT},
    {CM, Phase::Create, Fault::E429AtBudget, 0, kApplied, PRESENT},
    // A config map's time-out bounds no wait: its slow answer is awaited.
    {CM, Phase::Create, Fault::Delay, 0, kApplied, PRESENT},
    {CM, Phase::Create, Fault::Drop, 1, kPostBroke, ABSENT},
    {CM, Phase::Create, Fault::Malformed, 1, kUndecodable, ABSENT},
    {CM, Phase::Create, Fault::E404, 1, "not_found", ABSENT},
    // Carried out, the answer lost: not sent again; the error names the object made, which
    // stays the user's to adopt or remove.
    {CM, Phase::Create, Fault::E502Lost, 1, kLostCreate, ABSENT, 1},
    {CM, Phase::Create, Fault::E504Lost, 1, kLostCreate, ABSENT, 1},
    {CM, Phase::Create, Fault::DropLost, 1, kLostCreate, ABSENT, 1},

    {CM, Phase::Read, Fault::E500, 1, "internal_error", PRESENT},
    {CM, Phase::Read, Fault::E503, 0, kNoChanges, PRESENT},
    {CM, Phase::Read, Fault::E503Lasting, 1, "unavailable", PRESENT},
    {CM, Phase::Read, Fault::E429AtBudget, 0, kNoChanges, PRESENT},
    // Cut after a minute of silence and sent again.
    {CM, Phase::Read, Fault::Delay, 0, kNoChanges, PRESENT},
    {CM, Phase::Read, Fault::Drop, 0, kNoChanges, PRESENT},
    {CM, Phase::Read, Fault::Malformed, 1, kUndecodable, PRESENT},
    // Gone, as far as the provider can tell: planned anew; the plan writes no state.
    {CM, Phase::Read, Fault::E404, 2, "kestrane_config_map.m will be created", PRESENT},

    {CM, Phase::Update, Fault::E500, 1, "internal_error", PRESENT},
    {CM, Phase::Update, Fault::E503, 0, kApplied, PRESENT},
    {CM, Phase::Update, Fault::E503Lasting, 1, "unavailable", PRESENT},
    {CM, Phase::Update, Fault::E429AtBudget, 0, kApplied, PRESENT},
    {CM, Phase::Update, Fault::Drop, 0, kApplied, PRESENT},
    {CM, Phase::Update, Fault::Malformed, 1, kUndecodable, PRESENT},
    {CM, Phase::Update, Fault::E404, 1, "not_found", PRESENT},

    {CM, Phase::Delete, Fault::E500, 1, "internal_error", PRESENT},
    {CM, Phase::Delete, Fault::E503, 0, kDestroyed, ABSENT},
    {CM, Phase::Delete, Fault::E503Lasting, 1, "unavailable", PRESENT},
    {CM, Phase::Delete, Fault::E429AtBudget, 0, kDestroyed, ABSENT},
    {CM, Phase::Delete, Fault::Delay, 0, kDestroyed, ABSENT},
    {CM, Phase::Delete, Fault::Drop, 0, kDestroyed, ABSENT},
    {CM, Phase::Delete, Fault::Malformed, 1, kUndecodable, PRESENT},
    // Deletes do not forgive a 404; the next refresh finds the object and deletes it.
    {CM, Phase::Delete, Fault::E404, 1, "not_found", PRESENT},

    // Server.
    {SRV, Phase::Create, Fault::E500, 1, "internal_error", ABSENT},
    {SRV, Phase::Create, Fault::E503, 0, kApplied, PRESENT},
    {SRV, Phase::Create, Fault::E503Lasting, 1, "unavailable", ABSENT},
    {SRV, Phase::Create, Fault::E429AtBudget, 0, kApplied, PRESENT},
    // The wait's time-out counts from the answer: the slow create is not cut short.
    {SRV, Phase::Create, Fault::Delay, 0, kApplied, PRESENT},
    {SRV, Phase::Create, Fault::Drop, 1, kPostBroke, ABSENT},
    {SRV, Phase::Create, Fault::Malformed, 1, kUndecodable, ABSENT},
    {SRV, Phase::Create, Fault::E404, 1, "not_found", ABSENT},
    {SRV, Phase::Create, Fault::E502Lost, 1, kLostCreate, ABSENT, 1},
    {SRV, Phase::Create, Fault::DropLost, 1, kLostCreate, ABSENT, 1},

    // A poll that fails says nothing of the server: the wait polls again.
    {SRV, Phase::CreateWait, Fault::E500, 0, kApplied, PRESENT},
    {SRV, Phase::CreateWait, Fault::E503, 0, kApplied, PRESENT},
    // The wait polls again after the retries run out.
    {SRV, Phase::CreateWait, Fault::E503Lasting, 0, kApplied, PRESENT},
    {SRV, Phase::CreateWait, Fault::E429AtBudget, 0, kApplied, PRESENT},
    // The poll under way when the time-out expires answers within the grace period and
    // finds the server active.
    {SRV, Phase::CreateWait, Fault::Delay, 0, kApplied, PRESENT},
    {SRV, Phase::CreateWait, Fault::Drop, 0, kApplied, PRESENT},
    {SRV, Phase::CreateWait, Fault::Malformed, 0, kApplied, PRESENT},
    // Not yet known to the cloud, as far as the wait can tell: it polls again.
    {SRV, Phase::CreateWait, Fault::E404, 0, kApplied, PRESENT},

    {SRV, Phase::Read, Fault::E500, 1, "internal_error", PRESENT},
    {SRV, Phase::Read, Fault::E503, 0, kNoChanges, PRESENT},
    {SRV, Phase::Read, Fault::E503Lasting, 1, "unavailable", PRESENT},
    {SRV, Phase::Read, Fault::E429AtBudget, 0, kNoChanges, PRESENT},
    {SRV, Phase::Read, Fault::Drop, 0, kNoChanges, PRESENT},
    {SRV, Phase::Read, Fault::Malformed, 1, kUndecodable, PRESENT},
    {SRV, Phase::Read, Fault::E404, 2, "kestrane_server.s will be created", PRESENT},

    {SRV, Phase::Update, Fault::E500, 1, "internal_error", PRESENT},
    {SRV, Phase::Update, Fault::E503, 0, kApplied, PRESENT},
    {SRV, Phase::Update, Fault::E503Lasting, 1, "unavailable", PRESENT},
    {SRV, Phase::Update, Fault::E429AtBudget, 0, kApplied, PRESENT},
    {SRV, Phase::Update, Fault::Drop, 0, kApplied, PRESENT},
    {SRV, Phase::Update, Fault::Malformed, 1, kUndecodable, PRESENT},
    {SRV, Phase::Update, Fault::E404, 1, "not_found", PRESENT},

    {SRV, Phase::Delete, Fault::E500, 1, "internal_error", PRESENT},
    {SRV, Phase::Delete, Fault::E503, 0, kDestroyed, ABSENT},
    {SRV, Phase::Delete, Fault::E503Lasting, 1, "unavailable", PRESENT},
    {SRV, Phase::Delete, Fault::E429AtBudget, 0, kDestroyed, ABSENT},
    {SRV, Phase::Delete, Fault::Delay, 0, kDestroyed, ABSENT},
    {SRV, Phase::Delete, Fault::Drop, 0, kDestroyed, ABSENT},
    {SRV, Phase::Delete, Fault::Malformed, 1, kUndecodable, PRESENT},
    {SRV, Phase::Delete, Fault::E404, 1, "not_found", PRESENT},

    // A failed wait after the delete keeps the server in the state; the next refresh sees
    // it deleted and drops it.
    {SRV, Phase::DeleteWait, Fault::E500, 0, kDestroyed, ABSENT},
    {SRV, Phase::DeleteWait, Fault::E503, 0, kDestroyed, ABSENT},
    {SRV, Phase::DeleteWait, Fault::E503Lasting, 0, kDestroyed, ABSENT},
    {SRV, Phase::DeleteWait, Fault::E429AtBudget, 0, kDestroyed, ABSENT},
    // As at create: the late poll finds the server deleted within the grace period.
    {SRV, Phase::DeleteWait, Fault::Delay, 0, kDestroyed, ABSENT},
    {SRV, Phase::DeleteWait, Fault::Drop, 0, kDestroyed, ABSENT},
    {SRV, Phase::DeleteWait, Fault::Malformed, 0, kDestroyed, ABSENT},
    // Gone before it was seen deleted: the delete is done.
    {SRV, Phase::DeleteWait, Fault::E404, 0, kDestroyed, ABSENT},
};

INSTANTIATE_TEST_SUITE_P(Matrix, FaultMatrixE2E, ::testing::ValuesIn(kCells),
                         [](const ::testing::TestParamInfo<Cell>& info) {
                           const Cell& c = info.param;
                           return kindName(c.kind) + "_" + phaseName(c.phase) + "_" + faultName(c.fault);
                         });

}  // namespace
}  // namespace e2e
