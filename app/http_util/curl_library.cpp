/*
 * Loads libcurl at run time and fills one process-wide table with its functions. The first load()
 * does the work and leaves either a filled table or an error text, and later calls report that
 * same outcome. api() checks nothing, so its pointers are null until a load() has succeeded.
 */
#include "app/http_util/curl_library.hpp"

#include <dlfcn.h>

#include <mutex>

namespace plivor::app::http_util::curl {

namespace {

// The library's own name, as the linker would have recorded it: the ABI these declarations match.
constexpr const char* library_name = "libcurl.so.4";

Api table{};
std::string load_error;

template <class F>
bool bind(void* library, const char* name, F& slot) {
  slot = reinterpret_cast<F>(::dlsym(library, name));
  if (slot == nullptr) load_error = std::string("libcurl has no ") + name;
  return slot != nullptr;
}

void open_library() {
  void* library = ::dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = ::dlerror();
    load_error = std::string("cannot load ") + library_name + ": " + (why ? why : "unknown error");
    return;
  }
  // Filled aside, so that the shared table stays null if a symbol is missing or the global
  // initialisation fails. The chain below stops at the first missing symbol, which is the one
  // load_error names.
  Api t{};
  const bool bound = bind(library, "curl_global_init", t.global_init) && bind(library, "curl_easy_init", t.easy_init) &&
                     bind(library, "curl_easy_setopt", t.easy_setopt) && bind(library, "curl_easy_cleanup", t.easy_cleanup) &&
                     bind(library, "curl_easy_strerror", t.easy_strerror) && bind(library, "curl_easy_pause", t.easy_pause) &&
                     bind(library, "curl_multi_init", t.multi_init) && bind(library, "curl_multi_cleanup", t.multi_cleanup) &&
                     bind(library, "curl_multi_add_handle", t.multi_add_handle) &&
                     bind(library, "curl_multi_remove_handle", t.multi_remove_handle) &&
                     bind(library, "curl_multi_perform", t.multi_perform) && bind(library, "curl_multi_poll", t.multi_poll) &&
                     bind(library, "curl_multi_info_read", t.multi_info_read) &&
                     bind(library, "curl_slist_append", t.slist_append) && bind(library, "curl_slist_free_all", t.slist_free_all);
  // The library stays loaded for the process: its handles may outlive any one client.
  if (!bound) return;
  if (const CURLcode code = t.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    load_error = std::string("libcurl did not initialise: ") + t.easy_strerror(code);
    return;
  }
  table = t;
}

}  // namespace

std::expected<const Api*, std::string> load() {
  // Other threads wait here until open_library has returned, so none reads a half-written table or
  // error. A failure is kept too: the library is not tried again.
  static std::once_flag once;
  std::call_once(once, open_library);
  if (!load_error.empty()) return std::unexpected(load_error);
  return &table;
}

const Api& api() { return table; }

}  // namespace plivor::app::http_util::curl
