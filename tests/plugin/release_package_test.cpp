// The packaged plug-in needs nothing from the machine but glibc: inside a root holding only
// the dynamic loader and glibc's own libraries it still answers Terraform's handshake and
// serves its schema.
#include "tests/support/release_package.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "plugin_process.h"
#include "tfplugin5.grpc.pb.h"

namespace plugin::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the libc6 package installs for programs to load: the loader and glibc's libraries.
void copyGlibc(const fs::path& root) {
  const fs::path libs = "/lib/x86_64-linux-gnu";
  fs::create_directories(root / libs.relative_path());
  fs::create_directories(root / "lib64");
  fs::copy_file("/lib64/ld-linux-x86-64.so.2", root / "lib64/ld-linux-x86-64.so.2");
  for (const auto& entry : fs::directory_iterator(libs)) {
    const std::string name = entry.path().filename().string();
    static const char* const glibc[] = {"ld-linux-x86-64.so.2", "libc.so.6",        "libm.so.6",
                                        "libdl.so.2",           "libpthread.so.0",  "librt.so.1",
                                        "libresolv.so.2",       "libutil.so.1",     "libanl.so.1",
                                        "libnss_dns.so.2",      "libnss_files.so.2"};
    for (const char* g : glibc)
      if (name == g) fs::copy_file(entry.path(), root / libs.relative_path() / name);
  }
}

TEST(ReleasePackage, AnswersTheHandshakeWithOnlyGlibcAbout) {
  KX_REQUIRE_RELEASE_PACKAGE();
  std::string tmpl = (fs::temp_directory_path() / "kx-chroot-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const fs::path root = tmpl;
  copyGlibc(root);
  fs::create_directories(root / "tmp");
  ASSERT_EQ(kx::testing::runTool({"unzip", "-q", kx::testing::releaseZip().string(), "-d", root.string()}),
            0);
  const std::string exe = "/" + kx::testing::releaseExecutableName();
  ASSERT_TRUE(fs::exists(root / exe.substr(1)));

  // Root changes the root directly; anyone else through a user namespace of their own.
  const bool isRoot = ::geteuid() == 0;
  Env env = terraformEnv(std::nullopt);
  env["PLUGIN_UNIX_SOCKET_DIR"] = "/tmp";
  PluginProcess p(isRoot ? "/usr/sbin/chroot" : "/usr/bin/unshare",
                  isRoot
                      ? std::vector<std::string>{root.string(), exe}
                      : std::vector<std::string>{"--user", "--map-root-user", "chroot", root.string(), exe},
                  env);
  auto line = p.readLine(20s);
  ASSERT_TRUE(line) << p.stderrText();
  auto h = parseHandshake(*line);
  ASSERT_TRUE(h) << *line;
  EXPECT_EQ(h->core, 1);
  EXPECT_EQ(h->app, 5);
  ASSERT_EQ(h->network, "unix");
  h->address = (root / h->address.substr(1)).string();  // the socket as seen from outside

  tfplugin5::GetProviderSchema::Response schema;
  grpc::ClientContext ctx;
  ctx.set_deadline(std::chrono::system_clock::now() + 10s);
  ASSERT_TRUE(tfplugin5::Provider::NewStub(plainChannel(*h))->GetSchema(&ctx, {}, &schema).ok());
  EXPECT_GT(schema.resource_schemas_size(), 0);
  EXPECT_TRUE(schema.provider().block().attributes_size() > 0);
  // The version comes first in the log.
  EXPECT_TRUE(
      p.stderrText().starts_with("[INFO] terraform-provider-kestrane v" + kx::testing::releaseVersion()))
      << p.stderrText();

  ::kill(p.pid(), SIGTERM);
  p.waitExit(5s);
  fs::remove_all(root);
}

}  // namespace
}  // namespace plugin::testing
