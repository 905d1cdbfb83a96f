// The stand-ins the release executable carries for glibc symbols newer than 2.31, checked here
// against this machine's glibc, which has the real ones. This executable links the C++
// runtime and the unwinder statically, as the release executable does, so its exceptions
// find their unwind tables through the stand-in.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/auxv.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using FindObject = int (*)(void*, dl_find_object*);

int localData = 0;

[[gnu::noinline]] void throwFrom(int depth) {
  if (depth == 0) throw std::runtime_error("unwound");
  throwFrom(depth - 1);
  localData += depth;  // keeps the call from becoming a jump
}

TEST(GlibcFloor, FindsTheSameObjectAsGlibc) {
  const auto glibcFind = reinterpret_cast<FindObject>(::dlsym(RTLD_NEXT, "_dl_find_object"));
  ASSERT_NE(glibcFind, nullptr) << "this machine's glibc predates _dl_find_object";
  const auto heap = std::make_unique<int>(0);
  const struct {
    std::string what;
    void* address;
  } cases[] = {
      {"code of the executable", reinterpret_cast<void*>(&throwFrom)},
      {"data of the executable", &localData},
      {"code of the C library", ::dlsym(RTLD_DEFAULT, "getpid")},
      {"the kernel's vDSO", reinterpret_cast<void*>(::getauxval(AT_SYSINFO_EHDR))},
      {"the heap, in no object", heap.get()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.address, nullptr);
    dl_find_object ours{};
    dl_find_object theirs{};
    const int found = ::_dl_find_object(c.address, &ours);
    ASSERT_EQ(found, glibcFind(c.address, &theirs));
    if (found != 0) continue;
    EXPECT_EQ(ours.dlfo_flags, theirs.dlfo_flags);
    EXPECT_EQ(ours.dlfo_map_start, theirs.dlfo_map_start);
    EXPECT_EQ(ours.dlfo_map_end, theirs.dlfo_map_end);
    EXPECT_EQ(ours.dlfo_link_map, theirs.dlfo_link_map);
    EXPECT_EQ(ours.dlfo_eh_frame, theirs.dlfo_eh_frame);
  }
}

TEST(GlibcFloor, ExceptionsUnwindThroughIt) {
  try {
    throwFrom(3);
    FAIL() << "nothing thrown";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "unwound");
  }
}

// Each bit of a drawn word takes both values: a constant, a counter or a short cycle would not.
TEST(GlibcFloor, RandomWordsVaryInEveryBit) {
  uint32_t ones = 0;
  uint32_t zeros = 0;
  for (int i = 0; i < 256; ++i) {
    const uint32_t v = ::arc4random();
    ones |= v;
    zeros |= ~v;
  }
  EXPECT_EQ(ones, UINT32_MAX);
  EXPECT_EQ(zeros, UINT32_MAX);
}

}  // namespace
