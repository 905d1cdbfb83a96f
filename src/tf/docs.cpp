/*
 * Renders a schema and its examples as one Markdown page, by appending strings in page order. Each
 * public function writes the front matter, lets page() build the shared body, and then adds what
 * its kind alone has: timeouts and import for resources, a closing note for ephemeral resources.
 * Within page(), argumentSections() collects what a user can configure, recursing into nested
 * blocks, and attributeSection() lists what is only computed. No state is kept between calls.
 * Descriptions and prose are copied in as they stand, so they must already be Markdown.
 */
#include "tf/docs.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "tf/duration.h"
#include "tf/schema_shape.h"
#include "tf/timeouts.h"

namespace tf {
namespace {

// Blocks are named by their container alone, since their content gets its own subsection; other
// collections name their element. A list with an Int `elem` reads "List of Number", and the same
// list declared as a block reads "Block List".
std::string typeText(const Attribute& a) {
  auto primitive = [](ValueType t) -> std::string {
    switch (t) {
      case ValueType::Int:
      case ValueType::Float:
        return "Number";
      case ValueType::Bool:
        return "Boolean";
      default:
        return "String";
    }
  };
  auto element = [&]() -> std::string {
    if (a.elemResource) return a.type == ValueType::Map ? "String" : "Object";
    // A collection that declares no element type is documented as holding strings, so a bare map
    // reads "Map of String".
    return primitive(a.elem ? a.elem->type : ValueType::String);
  };
  switch (a.type) {
    case ValueType::List:
      return shape::isBlock(a) ? "Block List" : "List of " + element();
    case ValueType::Set:
      return shape::isBlock(a) ? "Block Set" : "Set of " + element();
    case ValueType::Map:
      return "Map of " + element();
    default:
      return primitive(a.type);
  }
}

// Empty text tells argumentLine() to leave out the "Defaults to" part. String defaults are wrapped
// in quotes, so even an empty string default gives non-empty text and is listed.
std::string defaultText(const Attribute& a) {
  if (!a.defaultValue || a.defaultValue->isNull()) return "";
  const Value& v = *a.defaultValue;
  return v.type().kind() == Type::Kind::String ? fmt::format("\"{}\"", v.asString())
                                               : shape::primitiveText(v);
}

constexpr std::string_view kWriteOnlyNote =
    "Write-only arguments need Terraform 1.11 or later. Their values are taken from the configuration "
    "when Terraform plans and applies, and are never stored: the state and saved plans hold null. "
    "They accept ephemeral values, such as those of an `ephemeral` block or an ephemeral variable.\n";

// "(Required, String, Forces new resource) Description. Defaults to `false`."
std::string argumentLine(const std::string& name, const Attribute& a) {
  // Whatever is not required is tagged Optional, so callers must first drop computed-only
  // attributes, as argumentSections() does through isArgument().
  std::vector<std::string> tags{a.required ? "Required" : "Optional", typeText(a)};
  if (a.maxItems > 0 && shape::isBlock(a)) tags.push_back(fmt::format("Max: {}", a.maxItems));
  if (a.sensitive) tags.push_back("Sensitive");
  if (a.writeOnly) tags.push_back("Write-only");
  if (a.forceNew) tags.push_back("Forces new resource");
  if (!a.deprecated.empty()) tags.push_back("Deprecated");
  std::string line = fmt::format("* `{}` - ({})", name, fmt::join(tags, ", "));
  if (!a.description.empty()) line += " " + a.description;
  // The parts added from here on bring their own leading period, so a description should not end
  // in one: "Disk size" becomes "Disk size. Defaults to `8`".
  if (auto d = defaultText(a); !d.empty()) line += fmt::format(". Defaults to `{}`", d);
  // The link target is the anchor Markdown renderers derive from the "### name" heading that
  // argumentSections() writes, so the two must keep the same name.
  if (shape::isBlock(a)) line += fmt::format(". See [{0}](#{0}) below", name);
  if (!a.deprecated.empty()) line += ". " + a.deprecated;
  return line + "\n";
}

// "(String, Sensitive, Deprecated) Description. Deprecation message"
std::string attributeLine(const std::string& name, const Attribute& a) {
  // There is no Required or Optional tag here, because attributeSection() passes only
  // computed-only attributes.
  std::vector<std::string> tags{typeText(a)};
  if (a.sensitive) tags.push_back("Sensitive");
  if (!a.deprecated.empty()) tags.push_back("Deprecated");
  std::string line = fmt::format("* `{}` - ({})", name, fmt::join(tags, ", "));
  if (!a.description.empty()) line += " " + a.description;
  if (!a.deprecated.empty()) line += ". " + a.deprecated;
  return line + "\n";
}

// An attribute both optional and computed counts as an argument, and is left out of the attribute
// list.
bool isArgument(const Attribute& a) { return a.required || a.optional; }

// Arguments and blocks are kept apart so that all argument lines of a level come before the first
// subsection.
struct Sections {
  std::string arguments;
  std::string blocks;  // one subsection per nested block, nested ones after their parent
};

Sections argumentSections(const SchemaMap& schema, bool withIdArgument) {
  Sections s;
  for (const auto& [name, a] : schema) {
    // The top level is called with withIdArgument false, which hides `id` there. Nested blocks
    // pass true, since an `id` inside a block is an ordinary argument.
    if (!isArgument(a) || (name == shape::kIdKey && !withIdArgument)) continue;
    s.arguments += argumentLine(name, a);
    if (!shape::isBlock(a)) continue;
    // Relies on isBlock() holding only where elemResource is set. The recursion ends at schemas
    // without blocks, so a schema must not contain itself.
    Sections inner = argumentSections(a.elemResource->schema, true);
    s.blocks += fmt::format("\n### {}\n\n", name);
    if (!a.elemResource->description.empty()) s.blocks += a.elemResource->description + "\n\n";
    s.blocks += inner.arguments.empty() ? "This block has no arguments.\n" : inner.arguments;
    // Nested subsections follow their parent at the same heading level: a `listener` block holding
    // `tls` gives "### listener", its arguments, then "### tls".
    s.blocks += inner.blocks;
  }
  return s;
}

// The `id` line is fixed text, so an `id` in the schema is skipped to avoid listing it twice.
std::string attributeSection(const SchemaMap& schema, bool withId) {
  std::string out = withId ? "* `id` - (String) The identifier of this object.\n" : "";
  for (const auto& [name, a] : schema)
    if (name != shape::kIdKey && shape::isComputedOnly(a)) out += attributeLine(name, a);
  return out;
}

std::string frontMatter(const std::string& title, const std::string& subcategory,
                        const std::string& description) {
  std::string out = fmt::format("---\npage_title: \"{}\"\nsubcategory: \"{}\"\n", title, subcategory);
  // The YAML block scalar lets the description hold quotes and colons unescaped; the two-space
  // indent is what makes it part of the scalar.
  if (!description.empty()) out += fmt::format("description: |-\n  {}\n", description);
  return out + "---\n\n";
}

// The `import {}` block equivalent to the first `terraform import ADDRESS ID` line of `command`;
// empty when there is none.
std::string importBlock(const std::string& command) {
  constexpr std::string_view prefix = "terraform import ";
  std::string_view line = command;
  // Without a newline find() returns npos, and substr() then keeps the whole command.
  line = line.substr(0, line.find('\n'));
  if (!line.starts_with(prefix)) return "";
  line.remove_prefix(prefix.size());
  // The first space ends the address: "acme_widget.example w-123" gives the address
  // `acme_widget.example` and the id `w-123`.
  const size_t space = line.find(' ');
  if (space == std::string_view::npos || space == 0) return "";
  std::string_view address = line.substr(0, space);
  std::string_view id = line.substr(space + 1);
  // A quote or backslash would need escaping in the HCL string, and a further space means the line
  // is not a plain ADDRESS ID pair. With "-var x=1 ADDRESS ID" the supposed id is "x=1 ADDRESS
  // ID", so no block is made.
  if (id.empty() || id.find_first_of(" \"\\") != std::string_view::npos) return "";
  return fmt::format("import {{\n  to = {}\n  id = \"{}\"\n}}\n", address, id);
}

std::string usageSection(const DocExamples& examples) {
  if (examples.usage.empty()) return "";
  std::string usage = examples.usage;
  // The closing fence must start on its own line. back() is valid because empty usage has already
  // returned.
  if (usage.back() != '\n') usage += '\n';
  return fmt::format("## Example Usage\n\n```terraform\n{}```\n\n", usage);
}

// Gives no section at all when the resource declares no timeouts.
std::string timeoutsSection(const ResourceTimeouts& declared) {
  auto keys = declaredTimeoutKeys(declared);
  if (keys.empty()) return "";
  std::string out =
      "## Timeouts\n\nThe `timeouts` block allows you to specify timeouts for certain operations:\n\n";
  for (const auto& k : keys)
    out += fmt::format("* `{}` - (Defaults to `{}`)\n", k, formatDuration(operationTimeout(declared, {}, k)));
  return out + "\n";
}

std::string page(const std::string& heading, const std::string& description, const SchemaMap& schema,
                 const DocExamples& examples, bool withAttributes, bool withId = true) {
  // Both halves are built at once but placed apart, as the write-only note goes between the
  // argument list and the block subsections.
  Sections args = argumentSections(schema, false);
  std::string out = fmt::format("# {}\n\n", heading);
  if (!description.empty()) out += description + "\n\n";
  // Either branch leaves exactly one blank line after prose that ends in at most one newline.
  if (!examples.prose.empty()) out += examples.prose + (examples.prose.back() == '\n' ? "\n" : "\n\n");
  out += usageSection(examples);
  out += "## Argument Reference\n\n";
  out += args.arguments.empty() ? "This object takes no arguments.\n" : args.arguments;
  if (std::ranges::any_of(schema, [](const auto& entry) { return entry.second.writeOnly; }))
    out += "\n" + std::string(kWriteOnlyNote);
  out += args.blocks;
  if (withAttributes) out += "\n## Attribute Reference\n\n" + attributeSection(schema, withId);
  return out + "\n";
}

}  // namespace

std::string resourceDoc(const std::string& providerName, const std::string& typeName,
                        const Resource& resource, const DocExamples& examples) {
  std::string out = frontMatter(fmt::format("{} Resource - {}", typeName, providerName), examples.subcategory,
                                resource.description);
  out += page(typeName + " (Resource)", resource.description, resource.schema, examples, true);
  out += timeoutsSection(resource.timeouts);
  if (resource.importPassthrough || resource.importer) {
    // The generic command also passes importBlock(), which takes "<identifier>" as the id, so
    // importable resources without an example still show both forms.
    std::string cmd = examples.import.empty()
                          ? fmt::format("terraform import {}.example <identifier>\n", typeName)
                          : examples.import;
    // importBlock() works with or without this newline, but the shell fence below needs it.
    if (cmd.back() != '\n') cmd += '\n';
    out += "## Import\n\n";
    if (std::string block = importBlock(cmd); !block.empty())
      out += fmt::format(
          "In Terraform 1.5 and later, use an `import` block to import the object with its identifier, "
          "e.g.:\n\n```terraform\n{}```\n\nOr with `terraform import`:\n\n",
          block);
    else
      out += "Import is supported using the identifier, e.g.:\n\n";
    out += fmt::format("```shell\n{}```\n", cmd);
  }
  return out;
}

std::string dataSourceDoc(const std::string& providerName, const std::string& typeName,
                          const Resource& dataSource, const DocExamples& examples) {
  std::string out = frontMatter(fmt::format("{} Data Source - {}", typeName, providerName),
                                examples.subcategory, dataSource.description);
  return out + page(typeName + " (Data Source)", dataSource.description, dataSource.schema, examples, true);
}

std::string ephemeralResourceDoc(const std::string& providerName, const std::string& typeName,
                                 const EphemeralResource& resource, const DocExamples& examples) {
  std::string out = frontMatter(fmt::format("{} Ephemeral Resource - {}", typeName, providerName),
                                examples.subcategory, resource.description);
  // The final false drops the `id` line from the attribute list.
  out +=
      page(typeName + " (Ephemeral Resource)", resource.description, resource.schema, examples, true, false);
  return out +
         "Ephemeral resources need Terraform 1.10 or later. Their values are never stored in the state or in "
         "a plan; use them where Terraform accepts ephemeral values (provider configuration, write-only "
         "arguments, provisioners, other ephemeral blocks).\n";
}

std::string providerDoc(const std::string& providerName, const std::string& description,
                        const SchemaMap& schema, const DocExamples& examples) {
  std::string out = frontMatter(fmt::format("Provider: {}", providerName), examples.subcategory, description);
  // Passing false leaves out the attribute section, so a provider page ends with its arguments and
  // blocks.
  return out + page(fmt::format("{} Provider", providerName), description, schema, examples, false);
}

}  // namespace tf
