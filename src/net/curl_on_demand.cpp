// libcurl, loaded when the first HTTP request is made instead of at process start. The
// plug-in is started for every Terraform walk and most starts make no request, while
// loading libcurl with its thirty dependent libraries would be most of the start-up time
// and memory. These definitions stand in for libcurl's own and forward to it.
#define CURL_DISABLE_TYPECHECK  // the type-checking macros would rename the definitions below
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>
#include <optional>
#include <string>

#include "common/log.h"
#include "net/curl_library.h"

namespace {

struct Curl {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_reset) easy_reset;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_multi_init) multi_init;
  decltype(&curl_multi_add_handle) multi_add_handle;
  decltype(&curl_multi_remove_handle) multi_remove_handle;
  decltype(&curl_multi_perform) multi_perform;
  decltype(&curl_multi_poll) multi_poll;
  decltype(&curl_multi_info_read) multi_info_read;
  decltype(&curl_multi_wakeup) multi_wakeup;
  decltype(&curl_share_init) share_init;
  decltype(&curl_share_setopt) share_setopt;
  decltype(&curl_version_info) version_info;
  decltype(&curl_getdate) getdate;
};

template <class F>
bool bind(void* lib, const char* name, F& fn, std::string& missing) {
  fn = reinterpret_cast<F>(::dlsym(lib, name));
  if (fn == nullptr && missing.empty()) missing = name;
  return fn != nullptr;
}

struct Loaded {
  Curl curl;
  std::optional<std::string> failure;  // set when `curl` cannot be used
};

const Loaded& library() {
  static Loaded l;
  static std::once_flag once;
  std::call_once(once, [] {
    void* lib = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
      kx::logf("[ERROR] Cannot load libcurl: {}", ::dlerror());
      l.failure =
          "libcurl (libcurl.so.4) is not installed: install the libcurl4 package (Debian, Ubuntu) or "
          "libcurl (Fedora, RHEL)";
      return;
    }
    Curl& c = l.curl;
    std::string missing;
    // Every function is bound, so that the first missing one is named.
    bool ok = bind(lib, "curl_global_init", c.global_init, missing);
    ok &= bind(lib, "curl_easy_init", c.easy_init, missing);
    ok &= bind(lib, "curl_easy_cleanup", c.easy_cleanup, missing);
    ok &= bind(lib, "curl_easy_reset", c.easy_reset, missing);
    ok &= bind(lib, "curl_easy_setopt", c.easy_setopt, missing);
    ok &= bind(lib, "curl_easy_getinfo", c.easy_getinfo, missing);
    ok &= bind(lib, "curl_easy_strerror", c.easy_strerror, missing);
    ok &= bind(lib, "curl_slist_append", c.slist_append, missing);
    ok &= bind(lib, "curl_slist_free_all", c.slist_free_all, missing);
    ok &= bind(lib, "curl_multi_init", c.multi_init, missing);
    ok &= bind(lib, "curl_multi_add_handle", c.multi_add_handle, missing);
    ok &= bind(lib, "curl_multi_remove_handle", c.multi_remove_handle, missing);
    ok &= bind(lib, "curl_multi_perform", c.multi_perform, missing);
    ok &= bind(lib, "curl_multi_poll", c.multi_poll, missing);
    ok &= bind(lib, "curl_multi_info_read", c.multi_info_read, missing);
    ok &= bind(lib, "curl_multi_wakeup", c.multi_wakeup, missing);
    ok &= bind(lib, "curl_share_init", c.share_init, missing);
    ok &= bind(lib, "curl_share_setopt", c.share_setopt, missing);
    ok &= bind(lib, "curl_version_info", c.version_info, missing);
    ok &= bind(lib, "curl_getdate", c.getdate, missing);
    if (!ok) {
      kx::logf("[ERROR] Cannot load libcurl: {} is missing", missing);
      l.failure =
          "libcurl (libcurl.so.4) is too old: it lacks " + missing + "; install libcurl 7.68 or newer";
    }
  });
  return l;
}

// nullptr when libcurl cannot be used: every call then fails as libcurl reports failures.
const Curl* curl() {
  const Loaded& l = library();
  return l.failure ? nullptr : &l.curl;
}

constexpr const char* kUnavailable = "libcurl is not available";

}  // namespace

std::optional<std::string> net::curlLoadFailure() { return library().failure; }

CURLcode curl_global_init(long flags) {
  auto* c = curl();
  return c ? c->global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
  auto* c = curl();
  return c ? c->easy_init() : nullptr;
}

void curl_easy_cleanup(CURL* handle) {
  if (auto* c = curl()) c->easy_cleanup(handle);
}

void curl_easy_reset(CURL* handle) {
  if (auto* c = curl()) c->easy_reset(handle);
}

// One value follows the option; its type is given by the option's number range, the
// same rule libcurl applies when it reads the value back.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  auto* c = curl();
  if (c == nullptr) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT)
    rc = c->easy_setopt(handle, option, va_arg(ap, long));
  else if (option < CURLOPTTYPE_FUNCTIONPOINT)
    rc = c->easy_setopt(handle, option, va_arg(ap, void*));
  else if (option < CURLOPTTYPE_OFF_T)
    rc = c->easy_setopt(handle, option, va_arg(ap, void (*)()));
  else if (option < CURLOPTTYPE_BLOB)
    rc = c->easy_setopt(handle, option, va_arg(ap, curl_off_t));
  else
    rc = c->easy_setopt(handle, option, va_arg(ap, void*));
  va_end(ap);
  return rc;
}

// Every information item is returned through one pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  auto* c = curl();
  if (c == nullptr) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, info);
  CURLcode rc = c->easy_getinfo(handle, info, va_arg(ap, void*));
  va_end(ap);
  return rc;
}

const char* curl_easy_strerror(CURLcode code) {
  auto* c = curl();
  return c ? c->easy_strerror(code) : kUnavailable;
}

curl_slist* curl_slist_append(curl_slist* list, const char* line) {
  auto* c = curl();
  return c ? c->slist_append(list, line) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (auto* c = curl()) c->slist_free_all(list);
}

CURLM* curl_multi_init() {
  auto* c = curl();
  return c ? c->multi_init() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
  auto* c = curl();
  return c ? c->multi_add_handle(multi, handle) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
  auto* c = curl();
  return c ? c->multi_remove_handle(multi, handle) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  auto* c = curl();
  return c ? c->multi_perform(multi, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int extraCount, int timeoutMs,
                          int* ret) {
  auto* c = curl();
  return c ? c->multi_poll(multi, extra, extraCount, timeoutMs, ret) : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
  auto* c = curl();
  return c ? c->multi_info_read(multi, queued) : nullptr;
}

CURLMcode curl_multi_wakeup(CURLM* multi) {
  auto* c = curl();
  return c ? c->multi_wakeup(multi) : CURLM_INTERNAL_ERROR;
}

CURLSH* curl_share_init() {
  auto* c = curl();
  return c ? c->share_init() : nullptr;
}

// The lock and unlock functions, user data and the data kinds shared: each option's value
// is a function, a pointer or an integer.
CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
  auto* c = curl();
  if (c == nullptr) return CURLSHE_NOT_BUILT_IN;
  va_list ap;
  va_start(ap, option);
  CURLSHcode rc;
  if (option == CURLSHOPT_LOCKFUNC || option == CURLSHOPT_UNLOCKFUNC)
    rc = c->share_setopt(share, option, va_arg(ap, void (*)()));
  else if (option == CURLSHOPT_USERDATA)
    rc = c->share_setopt(share, option, va_arg(ap, void*));
  else
    rc = c->share_setopt(share, option, va_arg(ap, long));
  va_end(ap);
  return rc;
}

curl_version_info_data* curl_version_info(CURLversion age) {
  auto* c = curl();
  return c ? c->version_info(age) : nullptr;
}

time_t curl_getdate(const char* text, const time_t* unused) {
  auto* c = curl();
  return c ? c->getdate(text, unused) : -1;
}
