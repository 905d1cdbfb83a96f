// A wait's refresh step: the status text on a good read; on a failed one, the error, no
// state, and the log line that names the object.
#include "kestrane/status_refresh.h"

#include <gtest/gtest.h>

#include "api/enums/serverstatus/serverstatus.h"
#include "api/servers.h"
#include "tests/kestrane/log_capture.h"
#include "tests/kestrane/sim_fixture.h"

namespace kestrane {
namespace {

using StatusRefreshTest = testing::SimFixture;

TEST_F(StatusRefreshTest, StateIsTheStatusTextAndAFailedReadEndsWithItsError) {
  const api::Client& api = *client->APIClient;
  // Collects the ids the getter is given, so the last check can show that each refresh read its
  // own object exactly once.
  std::vector<std::string> asked;
  // The id alone decides the outcome, so the failing read needs no fault set up in the simulator.
  auto get = [&](const api::Client&, const kx::Context&, const std::string& id) -> kx::Result<api::Server> {
    asked.push_back(id);
    if (id == "srv-gone0") return kx::fail(kx::Error("GET /1.0/servers/srv-gone0: 500"));
    api::Server s;
    s.ID = id;
    s.Status = api::serverstatus::Enum::Inactive;
    return s;
  };
  // Declared ahead of both refreshes, so the failed one's log line is captured.
  testing::LogCapture log;

  // statusRefresh returns the step a wait would call repeatedly; the trailing () runs it once.
  tf::RefreshResult<api::Server> good =
      statusRefresh<api::Server>(api, ctx, "srv-good0", "Server", get, api::serverstatus::String)();
  EXPECT_EQ(good.state, "inactive");
  ASSERT_TRUE(good.object);
  EXPECT_EQ(good.object->ID, "srv-good0");
  EXPECT_FALSE(good.error);

  tf::RefreshResult<api::Server> bad =
      statusRefresh<api::Server>(api, ctx, "srv-gone0", "Server", get, api::serverstatus::String)();
  // A failed read must not leave a status behind that a wait could take for a real one.
  EXPECT_EQ(bad.state, "");
  EXPECT_FALSE(bad.object);
  ASSERT_TRUE(bad.error);
  EXPECT_EQ(bad.error->message(), "GET /1.0/servers/srv-gone0: 500");
  EXPECT_TRUE(log.has("Error on Server State Refresh: GET /1.0/servers/srv-gone0: 500"));
  EXPECT_EQ(asked, (std::vector<std::string>{"srv-good0", "srv-gone0"}));
}

}  // namespace
}  // namespace kestrane
