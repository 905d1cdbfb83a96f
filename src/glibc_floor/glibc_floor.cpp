// Definitions the release executable needs when it is linked against glibc 2.31 (the oldest
// C library it supports) while compiled with this machine's newer headers, compiler and static
// libraries, whose objects refer to a few symbols that glibc 2.31 does not have. Each stands
// in for its glibc counterpart with the same contract.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/single_threaded.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace {

struct ObjectSearch {
  uintptr_t address;
  dl_find_object* result;
};

// The loaded object whose mapped range holds the address: that range and its unwind table.
int findObjectHolding(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<ObjectSearch*>(data);
  uintptr_t start = UINTPTR_MAX;
  uintptr_t end = 0;
  uintptr_t ehFrame = 0;
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    const uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
    if (segment.p_type == PT_LOAD) {
      start = std::min(start, begin & ~(page - 1));
      end = std::max(end, begin + segment.p_memsz);
    } else if (segment.p_type == PT_GNU_EH_FRAME) {
      ehFrame = begin;
    }
  }
  if (search->address < start || search->address >= end) return 0;
  dl_find_object& r = *search->result;
  r.dlfo_flags = 0;
  r.dlfo_map_start = reinterpret_cast<void*>(start);
  r.dlfo_map_end = reinterpret_cast<void*>(end);
  r.dlfo_eh_frame = reinterpret_cast<void*>(ehFrame);
  return 1;
}

}  // namespace

extern "C" {

// glibc 2.32: libstdc++'s reference counts skip their atomic operations while this is
// non-zero. Zero claims "maybe several threads", which is always safe, merely not faster.
char __libc_single_threaded = 0;

// glibc 2.36: std::random_device draws from it. Same contract: cryptographically strong,
// never fails. The kernel's generator it is, as in glibc; should the kernel lack getrandom
// (before 3.17), /dev/urandom; with neither, the process stops rather than answer weakly.
uint32_t arc4random(void) noexcept {
  uint32_t value = 0;
  auto* out = reinterpret_cast<unsigned char*>(&value);
  size_t have = 0;
  while (have < sizeof value) {
    const ssize_t n = ::getrandom(out + have, sizeof value - have, 0);
    if (n > 0) {
      have += static_cast<size_t>(n);
    } else if (n < 0 && errno == ENOSYS) {
      break;
    } else if (n < 0 && errno != EINTR) {
      ::abort();
    }
  }
  if (have < sizeof value) {
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) ::abort();
    while (have < sizeof value) {
      const ssize_t n = ::read(fd, out + have, sizeof value - have);
      if (n > 0) {
        have += static_cast<size_t>(n);
      } else if (n == 0 || errno != EINTR) {
        ::abort();
      }
    }
    ::close(fd);
  }
  return value;
}

// glibc 2.35: GCC's unwinder finds the unwind table of the code an exception passes through
// with it, and has no other way once built against a glibc that has it. The same answer,
// from the loader's list of objects: 0 and the object's range, link map and .eh_frame_hdr
// (null when it has none), or -1 for an address in no loaded object.
static_assert(!DLFO_STRUCT_HAS_EH_DBASE, "the unwind data base is not filled in");
int _dl_find_object(void* address, dl_find_object* result) noexcept {
  ObjectSearch search{reinterpret_cast<uintptr_t>(address), result};
  if (::dl_iterate_phdr(findObjectHolding, &search) == 0) return -1;
  Dl_info info;
  void* map = nullptr;
  result->dlfo_link_map =
      ::dladdr1(address, &info, &map, RTLD_DL_LINKMAP) != 0 ? static_cast<link_map*>(map) : nullptr;
  return 0;
}

}  // extern "C"
