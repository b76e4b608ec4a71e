#pragma once
// libcurl, opened on the first HTTP client rather than linked: a start that makes no request
// never loads it nor the TLS, SSH, LDAP and RTMP libraries it brings, each of whose symbols the
// loader would otherwise resolve before main.
#include <curl/curl.h>

#include <expected>
#include <string>

namespace plivor::app::http_util::curl {

struct Api {
  CURLcode (*global_init)(long flags);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
  void (*easy_cleanup)(CURL* handle);
  const char* (*easy_strerror)(CURLcode code);
  CURLcode (*easy_pause)(CURL* handle, int bitmask);
  CURLM* (*multi_init)();
  CURLMcode (*multi_cleanup)(CURLM* multi);
  CURLMcode (*multi_add_handle)(CURLM* multi, CURL* handle);
  CURLMcode (*multi_remove_handle)(CURLM* multi, CURL* handle);
  CURLMcode (*multi_perform)(CURLM* multi, int* running);
  CURLMcode (*multi_poll)(CURLM* multi, curl_waitfd extra[], unsigned count, int timeout_ms, int* ready);
  CURLMsg* (*multi_info_read)(CURLM* multi, int* left);
  curl_slist* (*slist_append)(curl_slist* list, const char* text);
  void (*slist_free_all)(curl_slist* list);
};

// Opens the library and runs its global initialisation once per process; later calls give the
// same table, or the same error.
std::expected<const Api*, std::string> load();

// The table of a successful load().
const Api& api();

}  // namespace plivor::app::http_util::curl
