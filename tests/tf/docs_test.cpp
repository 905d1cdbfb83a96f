/*
 * Checks the Markdown that the page generators in tf/docs.h render from a schema by searching the
 * finished page for exact fragments. Resource pages start from the fixture's widget schema, data
 * source and provider pages from small schemas built in place. Many fragments end in a newline, so
 * extra text at the end of a line breaks the match; the order of the fragments within the page is
 * not checked.
 */
#include "tf/docs.h"

#include <gtest/gtest.h>

#include "framework_fixture.h"

namespace tf {
namespace {

using namespace tf::testing;

TEST(DocsTest, ResourcePageFollowsTheSchema) {
  Resource r = widgetResource();
  // The widget's own attributes have no description and no deprecation, so three cases are added:
  // `name` gets a description alone, `secret` a deprecation alone, and `uid` both.
  r.schema["name"].description = "Editable label";
  r.schema["secret"] = {
      .type = ValueType::String, .optional = true, .sensitive = true, .deprecated = "Gone soon"};
  r.schema["uid"] = {
      .type = ValueType::String, .computed = true, .description = "Old identifier", .deprecated = "Use `id`"};
  std::string doc = resourceDoc("acme", "acme_widget", r,
                                {.usage = "resource \"acme_widget\" \"w\" {}", .subcategory = "Gadgets"});
  // Without a description the parenthesis is closed by a full stop before a default, a deprecation
  // or a block link, as in `(Optional, Boolean). Defaults to`; a description follows it after a
  // space alone. The fixture's five-minute timeouts come out as `5m0s`.
  for (const char* want : {
           "page_title: \"acme_widget Resource - acme\"\nsubcategory: \"Gadgets\"\ndescription: |-\n  A "
           "widget\n",
           "# acme_widget (Resource)\n\nA widget\n",
           "```terraform\nresource \"acme_widget\" \"w\" {}\n```\n",
           "* `name` - (Optional, String) Editable label\n",
           "* `zone` - (Optional, String, Forces new resource)\n",
           "* `locked` - (Optional, Boolean). Defaults to `false`\n",
           "* `secret` - (Optional, String, Sensitive, Deprecated). Gone soon\n",
           "* `uid` - (String, Deprecated) Old identifier. Use `id`\n",
           "* `tags` - (Optional, Set of String)\n",
           "* `healthcheck` - (Optional, Block List, Max: 1). See [healthcheck](#healthcheck) below\n",
           "### listener\n\n* `in` - (Required, Number)\n",
           "* `timeout` - (Optional, Number). Defaults to `50000`\n",
           "## Attribute Reference\n\n* `id` - (String) The identifier of this object.\n* `status` - "
           "(String)\n",
           "* `create` - (Defaults to `5m0s`)\n* `delete` - (Defaults to `5m0s`)\n",
           "terraform import acme_widget.example <identifier>\n",
       })
    EXPECT_NE(doc.find(want), std::string::npos) << want << "\n---\n" << doc;
  // Computed-only attributes are no arguments, and `id` is listed once.
  EXPECT_EQ(doc.find("* `status` - (Optional"), std::string::npos);
  EXPECT_EQ(doc.find("`id` - (Optional"), std::string::npos);
}

TEST(DocsTest, ImportSectionShowsTheBlockForTheCommand) {
  Resource r = widgetResource();
  std::string doc =
      resourceDoc("acme", "acme_widget", r, {.import = "terraform import acme_widget.w wid-123/x\n"});
  // The block is derived from the command: the address becomes `to`, and the rest becomes the
  // quoted `id`, without the newline that ends the command.
  EXPECT_NE(doc.find("```terraform\nimport {\n  to = acme_widget.w\n  id = \"wid-123/x\"\n}\n```\n"),
            std::string::npos)
      << doc;
  // The command's own newline is not doubled before the closing fence.
  EXPECT_NE(doc.find("```shell\nterraform import acme_widget.w wid-123/x\n```\n"), std::string::npos) << doc;

  // A command of another form is shown as it stands, with no block made up for it.
  doc = resourceDoc("acme", "acme_widget", r, {.import = "acme-import w\n"});
  EXPECT_EQ(doc.find("import {"), std::string::npos) << doc;
  EXPECT_NE(doc.find("```shell\nacme-import w\n```\n"), std::string::npos) << doc;
}

TEST(DocsTest, DataSourceAndProviderPages) {
  Resource lookup;
  lookup.description = "Looks a widget up";
  lookup.schema["name"] = {.type = ValueType::String, .required = true};
  lookup.schema["size"] = {.type = ValueType::Int, .computed = true};
  std::string doc = dataSourceDoc("acme", "acme_lookup", lookup, {});
  EXPECT_NE(doc.find("# acme_lookup (Data Source)"), std::string::npos);
  EXPECT_NE(doc.find("* `name` - (Required, String)\n"), std::string::npos);
  EXPECT_NE(doc.find("* `size` - (Number)\n"), std::string::npos);
  // This lookup sets no timeouts and passes no import command, and neither section may appear, not
  // even as an empty heading.
  EXPECT_EQ(doc.find("## Import"), std::string::npos);
  EXPECT_EQ(doc.find("## Timeouts"), std::string::npos);

  SchemaMap provider;
  provider["token"] = {
      .type = ValueType::String, .optional = true, .sensitive = true, .description = "API token"};
  doc = providerDoc("acme", "Manages acme objects", provider, {});
  EXPECT_NE(doc.find("* `token` - (Optional, String, Sensitive) API token\n"), std::string::npos) << doc;
  // The only provider attribute is an argument, so the page has nothing to list under this
  // heading.
  EXPECT_EQ(doc.find("Attribute Reference"), std::string::npos);
}

}  // namespace
}  // namespace tf
