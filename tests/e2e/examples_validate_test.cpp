// Every example the docs and the README point at passes `terraform validate` with the built plug-in:
// the provider block, each resource's and data source's page example, and each runnable folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Folders holding one example each, relative to examples/.
std::vector<fs::path> exampleFolders() {
  const fs::path root = fs::path(KX_SOURCE_DIR) / "examples";
  std::vector<fs::path> folders;
  for (const char* family : {"resources", "data-sources", "ephemeral-resources"})
    for (const auto& entry : fs::directory_iterator(root / family))
      if (entry.is_directory()) folders.push_back(entry.path());
  for (const auto& entry : fs::directory_iterator(root))
    if (entry.is_directory() && fs::exists(entry.path() / "main.tf")) folders.push_back(entry.path());
  folders.push_back(root / "provider");
  std::sort(folders.begin(), folders.end());
  return folders;
}

TEST(ExamplesE2E, EveryExampleFolderValidates) {
  KX_REQUIRE_CLI();
  const auto folders = exampleFolders();
  ASSERT_GE(folders.size(), 20u);
  for (const auto& folder : folders) {
    Workspace ws;
    std::string config;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().extension() == ".tf") config += readFile(entry.path()) + "\n";
    ASSERT_FALSE(config.empty()) << folder;
    // Page examples leave out the provider requirement, which the workspace adds.
    if (config.find("required_providers") != std::string::npos)
      ws.writeFile("main.tf", config);
    else
      ws.writeConfig(config);
    auto validated = ws.run({"validate", "-no-color"});
    EXPECT_EQ(validated.exitCode, 0) << folder.string() << "\n" << validated.all();
  }
}

}  // namespace
}  // namespace e2e
