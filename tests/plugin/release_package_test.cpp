// The packaged plug-in, for each platform, needs nothing from the machine but glibc 2.31 or
// newer: its dynamic symbols ask for no newer glibc, and inside a root holding only Debian 11's
// loader and C library it still answers Terraform's handshake and serves its schema (arm64
// under qemu's user-mode emulator, called directly). The sums of the packages are signed.
#include "tests/support/release_package.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "plugin_process.h"
#include "tfplugin5.grpc.pb.h"

namespace plugin::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Platform {
  std::string name;        // as Terraform names it
  std::string debianArch;  // as the glibc roots of scripts/sysroot are named
  uint16_t machine;        // the ELF machine its executable is built for
  std::string loader;      // the dynamic loader's path, as libc6 installs it
  std::string emulator;    // runs it on this machine; empty: natively
};

const Platform kPlatforms[] = {
    {"linux_amd64", "amd64", EM_X86_64, "lib64/ld-linux-x86-64.so.2", ""},
    {"linux_arm64", "arm64", EM_AARCH64, "lib/ld-linux-aarch64.so.1", "/usr/bin/qemu-aarch64-static"},
};

void PrintTo(const Platform& p, std::ostream* os) { *os << p.name; }

fs::path glibcRoot(const Platform& p) { return fs::path(KX_SYSROOT_DIR) / ("glibc-2.31-" + p.debianArch); }

// A fresh folder holding the platform's packaged executable at its top.
fs::path unpackInto(const Platform& p) {
  std::string tmpl = (fs::temp_directory_path() / "kx-package-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return {};
  kx::testing::runTool({"unzip", "-q", kx::testing::releaseZip(p.name).string(), "-d", tmpl});
  return tmpl;
}

// What an executable's dynamic symbols need of the libraries they come from: the ELF machine
// and, for each version name required (".gnu.version_r"), how many undefined dynamic symbols
// are bound to it (".gnu.version" beside ".dynsym"). Empty machine: not a 64-bit ELF file.
struct VersionNeeds {
  uint16_t machine = 0;
  std::map<std::string, int> symbolsByVersion;
};

VersionNeeds versionNeeds(const std::string& elf) {
  VersionNeeds needs;
  Elf64_Ehdr eh;
  if (elf.size() < sizeof eh || elf.compare(0, SELFMAG, ELFMAG) != 0 || elf[EI_CLASS] != ELFCLASS64)
    return needs;
  std::memcpy(&eh, elf.data(), sizeof eh);
  auto at = [&](uint64_t offset, auto& out) {
    if (offset + sizeof out > elf.size()) return false;
    std::memcpy(&out, elf.data() + offset, sizeof out);
    return true;
  };
  std::vector<Elf64_Shdr> sections(eh.e_shnum);
  for (size_t i = 0; i < sections.size(); ++i)
    if (!at(eh.e_shoff + i * eh.e_shentsize, sections[i])) return needs;
  auto find = [&](uint32_t type) -> const Elf64_Shdr* {
    for (const auto& s : sections)
      if (s.sh_type == type) return &s;
    return nullptr;
  };
  const Elf64_Shdr* dynsym = find(SHT_DYNSYM);
  const Elf64_Shdr* versym = find(SHT_GNU_versym);
  const Elf64_Shdr* verneed = find(SHT_GNU_verneed);
  if (dynsym == nullptr || versym == nullptr || verneed == nullptr || verneed->sh_link >= sections.size())
    return needs;
  const Elf64_Shdr& strtab = sections[verneed->sh_link];
  auto str = [&](uint32_t offset) {
    return offset < strtab.sh_size ? std::string(elf.c_str() + strtab.sh_offset + offset) : std::string();
  };

  std::map<uint16_t, std::string> versionByIndex;
  Elf64_Verneed vn;
  for (uint64_t off = verneed->sh_offset; at(off, vn); off += vn.vn_next) {
    Elf64_Vernaux aux;
    for (uint64_t a = off + vn.vn_aux; at(a, aux); a += aux.vna_next) {
      versionByIndex[aux.vna_other] = str(aux.vna_name);
      needs.symbolsByVersion.try_emplace(str(aux.vna_name), 0);
      if (aux.vna_next == 0) break;
    }
    if (vn.vn_next == 0) break;
  }
  for (uint64_t i = 0; i < dynsym->sh_size / sizeof(Elf64_Sym); ++i) {
    Elf64_Sym sym;
    Elf64_Half index;
    if (!at(dynsym->sh_offset + i * sizeof sym, sym) || !at(versym->sh_offset + i * sizeof index, index))
      break;
    if (const auto v = versionByIndex.find(index & 0x7fff);
        sym.st_shndx == SHN_UNDEF && v != versionByIndex.end())
      ++needs.symbolsByVersion[v->second];
  }
  needs.machine = eh.e_machine;
  return needs;
}

class ReleasePackage : public ::testing::TestWithParam<Platform> {};

TEST_P(ReleasePackage, NeedsNoGlibcNewerThan231) {
  const Platform& p = GetParam();
  KX_REQUIRE_RELEASE_PACKAGE(p.name);
  const fs::path dir = unpackInto(p);
  const auto needs = versionNeeds(kx::testing::readFile(dir / kx::testing::releaseExecutableName()));
  fs::remove_all(dir);
  EXPECT_EQ(needs.machine, p.machine);

  // Every version the loader will check is a numbered glibc one (no GLIBC_ABI_DT_RELR, say,
  // which glibc's loader knows from 2.36 on), and none is past 2.31.
  static const std::regex numbered(R"(GLIBC_2\.(\d+)(\.\d+)?)");
  int newestMinor = -1;
  for (const auto& [version, symbols] : needs.symbolsByVersion) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(version, m, numbered)) << version;
    const int minor = std::stoi(m[1]);
    EXPECT_LE(minor, 31) << version << " is needed by " << symbols << " dynamic symbols";
    if (symbols > 0) newestMinor = std::max(newestMinor, minor);
  }
  EXPECT_GE(newestMinor, 2) << "no dynamic symbol bound to a glibc version";
  RecordProperty("glibc_floor", "2." + std::to_string(newestMinor));
}

// What the libc6 package installs for programs to load: the loader and glibc's libraries.
void copyDebian11CLibrary(const Platform& p, const fs::path& root) {
  const fs::path from = glibcRoot(p);
  for (const char* dir : {"lib", "lib64"})
    if (fs::exists(from / dir))
      fs::copy(from / dir, root / dir, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

TEST_P(ReleasePackage, AnswersTheHandshakeWithOnlyDebian11sCLibrary) {
  const Platform& p = GetParam();
  KX_REQUIRE_RELEASE_PACKAGE(p.name);
  KX_REQUIRE_IN_CI(glibcRoot(p) / p.loader, "Debian 11 C library (scripts/sysroot)");
  if (!p.emulator.empty()) KX_REQUIRE_IN_CI(p.emulator, "emulator (scripts/setup)");
  const fs::path root = unpackInto(p);
  copyDebian11CLibrary(p, root);
  ASSERT_TRUE(fs::exists(root / p.loader));
  fs::create_directories(root / "tmp");
  std::vector<std::string> command{"/" + kx::testing::releaseExecutableName()};
  if (!p.emulator.empty()) {
    fs::copy_file(p.emulator, root / "emulator");
    command.insert(command.begin(), "/emulator");
  }

  // Root changes the root directly; anyone else through a user namespace of their own.
  const bool isRoot = ::geteuid() == 0;
  std::vector<std::string> args =
      isRoot ? std::vector<std::string>{root.string()}
             : std::vector<std::string>{"--user", "--map-root-user", "chroot", root.string()};
  args.insert(args.end(), command.begin(), command.end());
  Env env = terraformEnv(std::nullopt);
  env["PLUGIN_UNIX_SOCKET_DIR"] = "/tmp";
  PluginProcess proc(isRoot ? "/usr/sbin/chroot" : "/usr/bin/unshare", args, env);
  auto line = proc.readLine(30s);
  ASSERT_TRUE(line) << proc.stderrText();
  auto h = parseHandshake(*line);
  ASSERT_TRUE(h) << *line;
  EXPECT_EQ(h->core, 1);
  EXPECT_EQ(h->app, 5);
  ASSERT_EQ(h->network, "unix");
  h->address = (root / h->address.substr(1)).string();  // the socket as seen from outside

  tfplugin5::GetProviderSchema::Response schema;
  grpc::ClientContext ctx;
  ctx.set_deadline(std::chrono::system_clock::now() + 30s);
  ASSERT_TRUE(tfplugin5::Provider::NewStub(plainChannel(*h))->GetSchema(&ctx, {}, &schema).ok());
  EXPECT_GT(schema.resource_schemas_size(), 0);
  EXPECT_TRUE(schema.provider().block().attributes_size() > 0);
  // The version comes first in the log.
  EXPECT_TRUE(
      proc.stderrText().starts_with("[INFO] terraform-provider-kestrane v" + kx::testing::releaseVersion()))
      << proc.stderrText();

  ::kill(proc.pid(), SIGTERM);
  proc.waitExit(10s);
  fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Platforms, ReleasePackage, ::testing::ValuesIn(kPlatforms),
                         [](const auto& info) { return info.param.name; });

// The checksums' detached signature, made with the key scripts/release was given (CI makes a
// throwaway one and names it in KX_GPG_KEY), verifies as a user verifies it: with only the
// public key imported, and not for sums that differ by a byte.
TEST(ReleasePackageSignature, VerifiesWithThePublicKeyAlone) {
  const char* key = std::getenv("KX_GPG_KEY");
  if (key == nullptr || *key == '\0') {
    if (std::getenv("CI") != nullptr) FAIL() << "CI signs the release: no KX_GPG_KEY";
    GTEST_SKIP() << "no signing key (KX_GPG_KEY)";
  }
  KX_REQUIRE_RELEASE_PACKAGE();
  const fs::path sums = kx::testing::releaseSums();
  const fs::path sig = sums.string() + ".sig";
  ASSERT_TRUE(fs::exists(sig));

  std::string tmpl = (fs::temp_directory_path() / "kx-gpg-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const fs::path home = tmpl;
  const std::string publicKey = (home / "public.gpg").string();
  ASSERT_EQ(kx::testing::runTool({"gpg", "--batch", "--quiet", "--export", "--output", publicKey, key}), 0);
  const fs::path userHome = home / "user";
  fs::create_directories(userHome);
  fs::permissions(userHome, fs::perms::owner_all);
  auto gpg = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"gpg", "--batch", "--quiet", "--homedir", userHome.string()});
    return kx::testing::runTool(args);
  };
  ASSERT_EQ(gpg({"--import", publicKey}), 0);
  EXPECT_EQ(gpg({"--verify", sig.string(), sums.string()}), 0);

  std::string altered = kx::testing::readFile(sums);
  altered[0] = altered[0] == '0' ? '1' : '0';
  const fs::path alteredSums = home / "SHA256SUMS";
  std::ofstream(alteredSums, std::ios::binary) << altered;
  EXPECT_NE(gpg({"--verify", sig.string(), alteredSums.string()}), 0);

  kx::testing::runTool({"gpgconf", "--homedir", userHome.string(), "--kill", "all"});
  fs::remove_all(home);
}

}  // namespace
}  // namespace plugin::testing
