/*
 * Runs one AttributeWriter through good and bad writes on the same ResourceData, then checks both
 * the stored values and the collected diagnostics. The data starts from a null state and an empty
 * widget, so what is read back comes from the writes. A failed write must neither stop the later
 * ones nor go unreported.
 */
#include "tf/attribute_writer.h"

#include <gtest/gtest.h>

#include "framework_fixture.h"
#include "tf/resource_data_impl.h"
#include "tf/resource_shape.h"

namespace tf {
namespace {

using namespace tf::testing;

TEST(AttributeWriter, AttemptsEveryWriteAndReportsEachFailure) {
  const Resource resource = widgetResource();
  const ResourceShape shape = makeResourceShape(resource, false);
  ResourceData d = makeResourceData(shape.schema, shape.type, &resource.timeouts, Value::null(shape.type),
                                    widget({}), true);

  AttributeWriter w(d);
  w.set("name", std::string("web"));
  w.set("no_such_key", "x");
  w.set("disk_size", int64_t{40});
  w.set("locked", "not a bool");
  w.set("tags", std::vector<std::string>{"tag-a"});
  w.diagnostics().addWarning("between the writes");
  w.set("data", std::map<std::string, std::string>{{"k", "v"}});
  const Diagnostics diags = std::move(w).diagnostics();

  EXPECT_EQ(d.getString("name"), "web");
  EXPECT_EQ(d.getInt("disk_size"), 40);
  EXPECT_EQ(d.getStringList("tags"), std::vector<std::string>{"tag-a"});
  EXPECT_EQ(d.getStringMap("data").at("k"), "v");

  // The unknown key and the text given for a bool make two errors; the warning added by hand comes
  // last.
  ASSERT_EQ(diags.size(), 3u);
  for (std::size_t i : {0u, 1u}) {
    EXPECT_EQ(diags[i].severity, Diagnostic::Severity::Error);
    EXPECT_TRUE(diags[i].summary.starts_with("unexpected: ")) << diags[i].summary;
    EXPECT_TRUE(diags[i].detail.empty());
  }
  EXPECT_NE(diags[0].summary.find("no_such_key"), std::string::npos) << diags[0].summary;
  EXPECT_EQ(diags[2].severity, Diagnostic::Severity::Warning);
}

}  // namespace
}  // namespace tf
