#pragma once
// libcurl is opened at the first request, not at exec: with the TLS, LDAP, SSH and RTMP libraries it
// brings, it was most of what the program's start added to the dynamic loader's work beyond the web
// engine's own (about a fifth more instructions before main), all of it before the first paint.
#include <curl/curl.h>

#include "support/result.h"

namespace tessivo::net {

struct CurlApi {
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_free) free;
};

// Opened and initialised once, on whichever thread asks first; the error text when it cannot be.
Result<const CurlApi*> curl_api();

}  // namespace tessivo::net
