// libcurl, loaded at the program's first HTTP request rather than at its start.
//
// libcurl brings two dozen libraries of its own (GnuTLS, Kerberos, LDAP, libssh2, nghttp2, ...),
// whose mapping and constructors cost the start of every run about as much as the rest of the
// program's libraries together; most runs never send a request. The program links this file in
// place of libcurl: each libcurl function the program calls is defined here with libcurl's own
// declaration (<curl/curl.h>) and forwards to the function of the library, opened once at the
// first call. When the library cannot be opened, every call fails as libcurl fails on a missing
// resource (null handles, CURLE_FAILED_INIT), so the callers' own French errors apply
// ("initialisation de libcurl impossible"), and the reason is logged once.
//
// These definitions stay inside the program (hidden): the program exports its symbols to its window
// library, and libcurl, once opened, must bind its own calls to itself, never to these.
#define CURL_DISABLE_TYPECHECK 1
#pragma GCC visibility push(hidden)
#include <curl/curl.h>
#pragma GCC visibility pop

#include "core/util/log.hpp"
#include "core/util/log_targets.hpp"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdint>
#include <mutex>

namespace {

struct Curl {
  void* handle = nullptr;
  CURLcode (*global_init)(long) = nullptr;
  CURL* (*easy_init)() = nullptr;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easy_perform)(CURL*) = nullptr;
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
  void (*easy_cleanup)(CURL*) = nullptr;
  const char* (*easy_strerror)(CURLcode) = nullptr;
  curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
  void (*slist_free_all)(curl_slist*) = nullptr;
  CURLSH* (*share_init)() = nullptr;
  CURLSHcode (*share_setopt)(CURLSH*, CURLSHoption, ...) = nullptr;
  CURLSHcode (*share_cleanup)(CURLSH*) = nullptr;
  CURLU* (*url)() = nullptr;
  CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int) = nullptr;
  CURLUcode (*url_get)(CURLU*, CURLUPart, char**, unsigned int) = nullptr;
  void (*url_cleanup)(CURLU*) = nullptr;
  void (*free)(void*) = nullptr;
};

template <typename F>
bool bind(void* handle, F& slot, const char* name) {
  slot = reinterpret_cast<F>(::dlsym(handle, name));
  return slot != nullptr;
}

// The library, opened and bound at the first call; null members when it could not be.
const Curl& curl() {
  static Curl c;
  static std::once_flag once;
  std::call_once(once, [] {
    Curl loaded;
    loaded.handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!loaded.handle) {
      const char* why = ::dlerror();
      vz::util::logger(vz::log_target::kNet)->error("libcurl not loaded: {}", why ? why : "libcurl.so.4");
      return;
    }
    void* h = loaded.handle;
    const bool all = bind(h, loaded.global_init, "curl_global_init") && bind(h, loaded.easy_init, "curl_easy_init") &&
                     bind(h, loaded.easy_setopt, "curl_easy_setopt") && bind(h, loaded.easy_perform, "curl_easy_perform") &&
                     bind(h, loaded.easy_getinfo, "curl_easy_getinfo") && bind(h, loaded.easy_cleanup, "curl_easy_cleanup") &&
                     bind(h, loaded.easy_strerror, "curl_easy_strerror") && bind(h, loaded.slist_append, "curl_slist_append") &&
                     bind(h, loaded.slist_free_all, "curl_slist_free_all") && bind(h, loaded.share_init, "curl_share_init") &&
                     bind(h, loaded.share_setopt, "curl_share_setopt") && bind(h, loaded.share_cleanup, "curl_share_cleanup") &&
                     bind(h, loaded.url, "curl_url") && bind(h, loaded.url_set, "curl_url_set") &&
                     bind(h, loaded.url_get, "curl_url_get") && bind(h, loaded.url_cleanup, "curl_url_cleanup") &&
                     bind(h, loaded.free, "curl_free");
    if (!all) {
      vz::util::logger(vz::log_target::kNet)->error("libcurl not loaded: a function is missing from libcurl.so.4");
      ::dlclose(h);
      return;
    }
    c = loaded;
  });
  return c;
}

// The one argument after a libcurl option, read as its kind: a long below 10000, a pointer (object
// or function) up to 29999, a curl_off_t from 30000, a pointer again from 40000 (a blob). The
// same bands hold for the share options (longs and pointers).
struct OptionArgument {
  enum class Kind { Long, Pointer, Offset } kind;
  long number = 0;
  void* pointer = nullptr;
  curl_off_t offset = 0;
};

OptionArgument read_argument(int option, va_list& args) {
  OptionArgument a{OptionArgument::Kind::Long};
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    a.number = va_arg(args, long);
  } else if (option < CURLOPTTYPE_OFF_T || option >= CURLOPTTYPE_BLOB) {
    a.kind = OptionArgument::Kind::Pointer;
    a.pointer = va_arg(args, void*);
  } else {
    a.kind = OptionArgument::Kind::Offset;
    a.offset = va_arg(args, curl_off_t);
  }
  return a;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  const Curl& c = curl();
  return c.global_init ? c.global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
  const Curl& c = curl();
  return c.easy_init ? c.easy_init() : nullptr;
}

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  const Curl& c = curl();
  if (!c.easy_setopt) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  const OptionArgument a = read_argument(option, args);
  va_end(args);
  switch (a.kind) {
    case OptionArgument::Kind::Long: return c.easy_setopt(handle, option, a.number);
    case OptionArgument::Kind::Pointer: return c.easy_setopt(handle, option, a.pointer);
    case OptionArgument::Kind::Offset: return c.easy_setopt(handle, option, a.offset);
  }
  return CURLE_BAD_FUNCTION_ARGUMENT;
}

CURLcode curl_easy_perform(CURL* handle) {
  const Curl& c = curl();
  return c.easy_perform ? c.easy_perform(handle) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  const Curl& c = curl();
  if (!c.easy_getinfo) return CURLE_FAILED_INIT;
  // Every piece of information is written through the one pointer that follows.
  va_list args;
  va_start(args, info);
  void* out = va_arg(args, void*);
  va_end(args);
  return c.easy_getinfo(handle, info, out);
}

void curl_easy_cleanup(CURL* handle) {
  const Curl& c = curl();
  if (c.easy_cleanup && handle) c.easy_cleanup(handle);
}

const char* curl_easy_strerror(CURLcode code) {
  const Curl& c = curl();
  return c.easy_strerror ? c.easy_strerror(code) : "libcurl indisponible";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  const Curl& c = curl();
  return c.slist_append ? c.slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  const Curl& c = curl();
  if (c.slist_free_all && list) c.slist_free_all(list);
}

CURLSH* curl_share_init() {
  const Curl& c = curl();
  return c.share_init ? c.share_init() : nullptr;
}

CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
  const Curl& c = curl();
  if (!c.share_setopt) return CURLSHE_NOT_BUILT_IN;
  // What to share is a curl_lock_data (an int, as libcurl reads it); the other options take a pointer.
  va_list args;
  va_start(args, option);
  CURLSHcode code;
  if (option == CURLSHOPT_SHARE || option == CURLSHOPT_UNSHARE) {
    const int data = va_arg(args, int);
    code = c.share_setopt(share, option, data);
  } else {
    void* pointer = va_arg(args, void*);
    code = c.share_setopt(share, option, pointer);
  }
  va_end(args);
  return code;
}

CURLSHcode curl_share_cleanup(CURLSH* share) {
  const Curl& c = curl();
  return c.share_cleanup && share ? c.share_cleanup(share) : CURLSHE_OK;
}

CURLU* curl_url() {
  const Curl& c = curl();
  return c.url ? c.url() : nullptr;
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* content, unsigned int flags) {
  const Curl& c = curl();
  return c.url_set ? c.url_set(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** content, unsigned int flags) {
  const Curl& c = curl();
  return c.url_get ? c.url_get(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

void curl_url_cleanup(CURLU* url) {
  const Curl& c = curl();
  if (c.url_cleanup && url) c.url_cleanup(url);
}

void curl_free(void* p) {
  const Curl& c = curl();
  if (c.free && p) c.free(p);
}

}  // extern "C"
