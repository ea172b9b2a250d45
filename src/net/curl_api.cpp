#include "net/curl_api.h"

#include <dlfcn.h>

#include <fmt/format.h>


namespace tessivo::net {

namespace {

// The ABI's soname since libcurl 7.16; the development link (libcurl.so) may be missing where the program runs.
constexpr const char* kSoname = "libcurl.so.4";

Result<const CurlApi*> open_curl() {
  void* lib = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    return err(fmt::format("não foi possível carregar a biblioteca de rede ({})", why ? why : kSoname));
  }
  static CurlApi api;
  bool missing = false;
  auto get = [&](auto& field, const char* name) {
    field = reinterpret_cast<std::remove_reference_t<decltype(field)>>(dlsym(lib, name));
    if (!field) missing = true;
  };
  get(api.easy_init, "curl_easy_init");
  get(api.easy_cleanup, "curl_easy_cleanup");
  get(api.easy_reset, "curl_easy_reset");
  get(api.easy_setopt, "curl_easy_setopt");
  get(api.easy_getinfo, "curl_easy_getinfo");
  get(api.easy_perform, "curl_easy_perform");
  get(api.easy_strerror, "curl_easy_strerror");
  get(api.slist_append, "curl_slist_append");
  get(api.slist_free_all, "curl_slist_free_all");
  get(api.url, "curl_url");
  get(api.url_cleanup, "curl_url_cleanup");
  get(api.url_set, "curl_url_set");
  get(api.url_get, "curl_url_get");
  get(api.free, "curl_free");
  decltype(&::curl_global_init) global_init = nullptr;
  get(global_init, "curl_global_init");
  if (missing) return err(fmt::format("não foi possível carregar a biblioteca de rede ({}: função ausente)", kSoname));
  if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    return err("não foi possível iniciar a biblioteca de rede (curl_global_init)");
  return &api;  // the library stays open for the life of the process
}

}  // namespace

Result<const CurlApi*> curl_api() {
  // Never destroyed: a client kept for the process's life frees its handle through it during exit, after
  // the function statics made later than that client are gone.
  static const Result<const CurlApi*>* opened = new Result<const CurlApi*>(open_curl());
  return *opened;
}

}  // namespace tessivo::net
