// docgen: writes the provider's registry-style documentation pages from its schemas.
//
//   docgen DOCS_DIR [EXAMPLES_DIR [TEMPLATES_DIR]]
//
// Pages: DOCS_DIR/index.md, DOCS_DIR/resources/<name>.md, DOCS_DIR/data-sources/<name>.md,
// DOCS_DIR/ephemeral-resources/<name>.md, where <name> is the type name without the
// provider's prefix. Examples are taken, when present, from EXAMPLES_DIR/provider/provider.tf,
// EXAMPLES_DIR/resources/<type>/resource.tf and import.sh,
// EXAMPLES_DIR/data-sources/<type>/data-source.tf and
// EXAMPLES_DIR/ephemeral-resources/<type>/ephemeral-resource.tf. Hand-written prose for a page
// comes from TEMPLATES_DIR/index.md and TEMPLATES_DIR/<kind>/<name>.md.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <vector>

#include "kestrane/provider.h"
#include "tf/docs.h"

namespace fs = std::filesystem;

namespace {

// Goes into each page and, with an underscore added, is the prefix shortName strips, so changing
// it changes file names and links too.
constexpr const char* kProviderName = "kestrane";

// Returns the whole file, or an empty string when it cannot be opened. Examples and prose are
// optional, so that is not an error here.
std::string readIfPresent(const fs::path& path) {
  std::ifstream in(path);
  if (!in) return "";
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Writes one page, replacing an existing one, and reports failure by its result so the caller can
// go on with the other pages.
bool writePage(const fs::path& path, const std::string& text) {
  std::error_code ec;
  // An ofstream does not create directories. An error here is not checked by itself: the open then
  // fails, and the test after the write reports it.
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path);
  out << text;
  if (!out) {
    std::cerr << "docgen: cannot write " << path.string() << "\n";
    return false;
  }
  return true;
}

// The family each resource is listed under in the registry's navigation; data sources share one.
constexpr const char* kDataSourcesSubcategory = "Data Sources";
// Looked up by full type name, for resources and ephemeral resources alike. A new type of either
// kind needs an entry, or main skips its page and exits with 1.
const std::map<std::string, std::string>& resourceSubcategories() {
  static const std::map<std::string, std::string> families = {
      {"kestrane_server", "Compute"},           {"kestrane_volume", "Compute"},
      {"kestrane_server_group", "Compute"},     {"kestrane_server_group_membership", "Compute"},
      {"kestrane_cloudip", "Network"},          {"kestrane_load_balancer", "Network"},
      {"kestrane_firewall_policy", "Network"},  {"kestrane_firewall_rule", "Network"},
      {"kestrane_database_server", "Database"}, {"kestrane_coffra_container", "Storage"},
      {"kestrane_api_client", "Account"},       {"kestrane_config_map", "Account"},
      {"kestrane_access_token", "Account"},
  };
  return families;
}

// "kestrane_server_group" becomes "server_group"; a name without the prefix is returned as it is.
// Page paths and the links in the index both use this, which keeps them matching.
std::string shortName(const std::string& typeName) {
  const std::string prefix = std::string(kProviderName) + "_";
  return typeName.starts_with(prefix) ? typeName.substr(prefix.size()) : typeName;
}

// The index page's list of what the provider has, by family, so it cannot drift from the registrations.
std::string contentsSection(const tf::ProviderDefinition& def) {
  // Being a map, it lists the families in alphabetical order, whatever order the types come in.
  std::map<std::string, std::vector<std::string>> byFamily;
  for (const auto& [type, r] : def.resources) {
    auto family = resourceSubcategories().find(type);
    // A type without a family is still listed, under "Other"; it is main that reports it.
    byFamily[family == resourceSubcategories().end() ? "Other" : family->second].push_back(
        "[" + type + "](resources/" + shortName(type) + ".md)");
  }
  // The leading line break keeps the heading apart from the prose it is appended to.
  std::string out = "\n## Resources and data sources\n\n";
  for (const auto& [family, links] : byFamily) {
    out += "* " + family + ":";
    for (size_t i = 0; i < links.size(); ++i) out += (i == 0 ? " " : ", ") + links[i];
    out += "\n";
  }
  std::string sources;
  for (const auto& [type, r] : def.dataSources)
    sources += (sources.empty() ? " " : ", ") + ("[" + type + "](data-sources/" + shortName(type) + ".md)");
  // This line and the one for ephemeral resources are left out when the provider has none.
  if (!sources.empty()) out += std::string("* ") + kDataSourcesSubcategory + ":" + sources + "\n";
  std::string ephemeral;
  for (const auto& [type, r] : def.ephemeralResources)
    ephemeral +=
        (ephemeral.empty() ? " " : ", ") + ("[" + type + "](ephemeral-resources/" + shortName(type) + ".md)");
  if (!ephemeral.empty()) out += "* Ephemeral resources:" + ephemeral + "\n";
  return out;
}

}  // namespace

// Writes the index and then a page for each registered type. Exits with 2 on wrong usage, 1 if any
// page was skipped or could not be written, and 0 otherwise.
int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::cerr << "usage: docgen DOCS_DIR [EXAMPLES_DIR [TEMPLATES_DIR]]\n";
    return 2;
  }
  const fs::path docs = argv[1];
  const fs::path examples = argc >= 3 ? fs::path(argv[2]) : fs::path();
  const fs::path templates = argc == 4 ? fs::path(argv[3]) : fs::path();
  auto example = [&](const fs::path& rel) {
    // Without this test an omitted directory would leave a relative path such as
    // provider/provider.tf, which would be read from the current directory.
    return examples.empty() ? std::string() : readIfPresent(examples / rel);
  };
  auto prose = [&](const fs::path& rel) {
    return templates.empty() ? std::string() : readIfPresent(templates / rel);
  };

  const tf::ProviderDefinition def = kestrane::provider();
  // Holds the outcome of the whole run: it starts with the index page, and later failures can only
  // turn it false.
  bool ok =
      writePage(docs / "index.md", tf::providerDoc(kProviderName, "", def.schema,
                                                   {.usage = example("provider/provider.tf"),
                                                    .prose = prose("index.md") + contentsSection(def)}));
  // The family of a resource type; none stops the page with an error.
  auto familyOf = [&](const std::string& type) -> const std::string* {
    auto family = resourceSubcategories().find(type);
    if (family != resourceSubcategories().end()) return &family->second;
    std::cerr << "docgen: no subcategory for " << type << " (add it to resourceSubcategories)\n";
    // Only marks the run as failed. The caller skips this one page and carries on, so a single run
    // names every type that lacks a family.
    ok = false;
    return nullptr;
  };
  for (const auto& [type, r] : def.resources) {
    const std::string* family = familyOf(type);
    if (!family) continue;
    // Examples are found by the full type name but prose by the short one: for kestrane_server,
    // resources/kestrane_server/resource.tf and resources/server.md.
    tf::DocExamples ex{.usage = example(fs::path("resources") / type / "resource.tf"),
                       .import = example(fs::path("resources") / type / "import.sh"),
                       .prose = prose(fs::path("resources") / (shortName(type) + ".md")),
                       .subcategory = *family};
    // The &= always evaluates its right side, so pages are still written after an earlier failure;
    // && would stop at the first.
    ok &= writePage(docs / "resources" / (shortName(type) + ".md"),
                    tf::resourceDoc(kProviderName, type, r, ex));
  }
  for (const auto& [type, r] : def.dataSources) {
    // Data sources share a fixed subcategory, so a new one needs no entry in the table.
    tf::DocExamples ex{.usage = example(fs::path("data-sources") / type / "data-source.tf"),
                       .prose = prose(fs::path("data-sources") / (shortName(type) + ".md")),
                       .subcategory = kDataSourcesSubcategory};
    ok &= writePage(docs / "data-sources" / (shortName(type) + ".md"),
                    tf::dataSourceDoc(kProviderName, type, r, ex));
  }
  for (const auto& [type, r] : def.ephemeralResources) {
    // Ephemeral resources use the same table as resources, although the index lists them on a line
    // of their own.
    const std::string* family = familyOf(type);
    if (!family) continue;
    tf::DocExamples ex{.usage = example(fs::path("ephemeral-resources") / type / "ephemeral-resource.tf"),
                       .prose = prose(fs::path("ephemeral-resources") / (shortName(type) + ".md")),
                       .subcategory = *family};
    ok &= writePage(docs / "ephemeral-resources" / (shortName(type) + ".md"),
                    tf::ephemeralResourceDoc(kProviderName, type, r, ex));
  }
  return ok ? 0 : 1;
}
