// A success status with a body that does not decode: the diagnostic names the request and
// the decoder's complaint instead of the bare status.
#include <gtest/gtest.h>

#include "api/api_error.h"
#include "kestrane/account/config_map.h"
#include "kestrane/diag.h"
#include "tests/kestrane/sim_fixture.h"

namespace kestrane {
namespace {

using testing::Data;
using testing::str;
using testing::strMap;

// One undecodable answer together with the decoder's complaint that must reach the user unchanged.
struct BadAnswer {
  std::string name;
  sim::FaultRule fault;  // method and path filled per operation
  std::string decoderError;
};

// Offsets count bytes from the start of the body. In the wrong shape the `7` is the 22nd byte, so
// 22 is the position just after it; for `[]` the 2 lies past both brackets. The bad `<` is
// reported at its own position, 0.
std::vector<BadAnswer> badAnswers() {
  return {
      {"not JSON at all",
       {.status = 200, .body = "<html>oops</html>"},
       "invalid character '<' looking for beginning of value (at byte offset 0)"},
      {"truncated", {.malformedBody = true}, "unexpected EOF (at byte offset 17)"},
      {"wrong shape",
       {.status = 200, .body = R"({"id":"cfg-1","name":7})"},
       "json: cannot unmarshal number into field ConfigMap.name of type string (at byte offset 22)"},
      {"a list for an object",
       {.status = 200, .body = "[]"},
       "json: cannot unmarshal array into value of type ConfigMap (at byte offset 2)"},
  };
}

class MalformedAnswersTest : public testing::SimFixture {
 protected:
  tf::Resource resource = resourceKestraneConfigMap();

  // Takes the rule by value, so the shared table entry keeps its blank method and path and can
  // serve either operation.
  void inject(sim::FaultRule fault, std::string method, std::string path) {
    fault.method = std::move(method);
    fault.pathPattern = std::move(path);
    ASSERT_TRUE(sim->addFault(std::move(fault)));
  }
};

TEST_F(MalformedAnswersTest, CreateNamesTheRequestAndTheDecoderError) {
  for (const auto& c : badAnswers()) {
    SCOPED_TRACE(c.name);
    inject(c.fault, "POST", "/1.0/config_maps");
    Data d(resource, {}, {{"name", str("cfg")}, {"data", strMap({{"k", "{}"}})}}, true);
    auto diags = resource.create(ctx, *d, meta);
    // One diagnostic only: the decoding failure and the advice about a possibly created object
    // share it.
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_EQ(diags[0].severity, tf::Diagnostic::Severity::Error);
    EXPECT_EQ(diags[0].summary, "POST /1.0/config_maps: the answer could not be decoded: " + c.decoderError);
    // The cloud answered a success: the detail goes on to look for what it made.
    EXPECT_TRUE(
        diags[0].detail.starts_with("The API answered 200 OK at " + sim->apiURL() +
                                    "1.0/config_maps, but not with the JSON expected. The answer was a "
                                    "success, so the cloud may have created the config map."))
        << diags[0].detail;
    // No id could be read from the answer, so none may be stored, even though the status was a
    // success.
    EXPECT_EQ(d->id(), "");
  }
}

// A real create comes first, so the object exists in the simulator and only the answer to the GET
// is spoiled.
TEST_F(MalformedAnswersTest, ReadNamesTheRequestAndKeepsTheState) {
  Data created(resource, {}, {{"name", str("cfg")}, {"data", strMap({{"k", "{}"}})}}, true);
  ASSERT_FALSE(resource.create(ctx, *created, meta).hasError());
  const std::string id = created->id();
  for (const auto& c : badAnswers()) {
    SCOPED_TRACE(c.name);
    inject(c.fault, "GET", "/1.0/config_maps/" + id);
    Data d(resource, {{"id", str(id)}, {"name", str("cfg")}}, {{"id", str(id)}, {"name", str("cfg")}}, false);
    auto diags = resource.read(ctx, *d, meta);
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_EQ(diags[0].summary,
              "GET /1.0/config_maps/" + id + ": the answer could not be decoded: " + c.decoderError);
    // An answer that cannot be read is no proof the object is gone.
    EXPECT_EQ(d->id(), id);
  }
}

// The API error must still be found through the wrapping "reading server" layer, or the diagnostic
// would lose its request line.
TEST(MalformedAnswerDiagnostic, StaysAnAPIErrorWithItsStatusAndCause) {
  net::HttpResponse resp{200, "200 OK", {}, "{", "http://api.test/1.0/servers/srv-12345?account_id=acc-1"};
  auto err =
      kx::Error::wrap("reading server", kx::Error::of(api::decodeFailure("GET", resp, kx::Error("EOF"))));
  const auto* apiErr = err.find<api::APIError>();
  ASSERT_NE(apiErr, nullptr);
  EXPECT_EQ(apiErr->StatusCode, 200);
  // The request line drops host and query, while the error's own text below keeps the full URL
  // with `account_id`.
  EXPECT_EQ(apiErr->requestLine(), "GET /1.0/servers/srv-12345");
  // The error's own text keeps its established form.
  EXPECT_EQ(apiErr->Error(), "ParseError at http://api.test/1.0/servers/srv-12345?account_id=acc-1: EOF");
  EXPECT_EQ(kestraneFromErr(err).summary, "GET /1.0/servers/srv-12345: the answer could not be decoded: EOF");
  // The status is 200, so a read must not take this failure for a missing object.
  EXPECT_FALSE(isAPINotFound(err));
}

}  // namespace
}  // namespace kestrane
