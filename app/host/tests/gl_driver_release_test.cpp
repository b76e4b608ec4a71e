// The GL driver's pages in a real web process with the program's module: told that the windows
// draw with software rendering, the process hands the driver's code back once its page has
// settled and goes on running scripts; told otherwise, it keeps it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/host/gtk/leak_suppressions.hpp"
#include "app/host/gtk/web_view_settings.hpp"
#include "app/host/restart.hpp"
#include "app/host/tests/support/main_loop_wait.hpp"
#include "app/host/web_extension/extension_data.hpp"
#include "app/host/web_extension/gl_driver_pages.hpp"

namespace plivor::app::host {
namespace {

using namespace std::chrono_literals;

using testing::read_text;
using testing::spin_until;

// The condition never holds, so the wait ends by its time limit alone while the main loop keeps
// running.
void spin_for(std::chrono::milliseconds span) {
  spin_until([] { return false; }, span);
}

// The kernel cuts a process name in comm to 15 characters, which is why the last letters are
// absent here. The file ends in a newline, so the prefix is compared and not the whole text.
std::vector<pid_t> web_processes() {
  std::vector<pid_t> out;
  for (pid_t pid : web_engine_children(true))
    if (read_text("/proc/" + std::to_string(pid) + "/comm").starts_with("WebKitWebProces")) out.push_back(pid);
  return out;
}

// The KiB of the driver's file pages resident in `pid` (its read-only mappings' resident pages
// less those the process wrote, which stay), or none when it maps no driver.
std::optional<long> driver_resident_kib(pid_t pid) {
  std::istringstream lines(read_text("/proc/" + std::to_string(pid) + "/smaps"));
  std::optional<long> total;
  bool counted = false;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string first, perms, offset, device, inode, path;
    fields >> first;
    // A mapping's header starts with its address range, and the field lines below it start with a
    // name ending in a colon. The header sets whether those fields count, until the next header.
    if (!first.empty() && first.back() == ':') {
      long kib = 0;
      fields >> kib;
      // With Rss 35640 and Anonymous 8292, a mapping adds 27348 KiB. The total is set by then,
      // because a counted header has already given it a value.
      if (counted && first == "Rss:") *total += kib;
      if (counted && first == "Anonymous:") *total -= kib;
      continue;
    }
    fields >> perms >> offset >> device >> inode >> path;
    // The second permission character is the write flag, as in r-xp against rw-p.
    counted = perms.size() > 1 && perms[1] != 'w' && web_extension::is_gl_driver_file(path);
    // Zero means a driver is mapped with nothing resident, while an empty total means no driver
    // mapping was seen. The release check depends on that difference.
    if (counted && !total) total = 0;
  }
  return total;
}

// Owns one reference to the view and one to the context, and lets the view go first. Either may
// still be null when open_page stopped at a failed assertion.
struct Page {
  WebKitWebContext* context = nullptr;
  WebKitWebView* view = nullptr;
  pid_t process = 0;
  ~Page() {
    if (view) g_object_unref(view);
    if (context) g_object_unref(context);
  }
};

// A page in a web process of its own, started with the program's module and `software`.
void open_page(Page& page, bool software) {
  const char* binary = std::getenv("PLIVOR_BINARY_DIR");
  ASSERT_NE(binary, nullptr);
  // Taken before the new context starts its process, so that the new pid can be told from those of
  // earlier pages.
  const std::vector<pid_t> before = web_processes();
  page.context = webkit_web_context_new();
  webkit_web_context_set_web_extensions_directory(page.context, (std::string(binary) + "/app/web-extensions").c_str());
  GVariantDict data;
  g_variant_dict_init(&data, nullptr);
  // The "b" format reads an int-sized gboolean, which a bool becomes when passed through variable
  // arguments.
  g_variant_dict_insert(&data, web_extension::software_rendering_key, "b", software);
  webkit_web_context_set_web_extensions_initialization_user_data(page.context, g_variant_dict_end(&data));
  // A new widget has a floating reference; sinking it makes it the one that Page releases.
  page.view = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", page.context, nullptr)));
  apply_web_view_settings(page.view, true);
  bool loaded = false;
  // The unary plus turns the lambda into a plain function pointer, which G_CALLBACK can cast.
  g_signal_connect(page.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                     if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
                   }),
                   &loaded);
  webkit_web_view_load_html(page.view, "<!doctype html><p id=p>settled</p>", "http://localhost/");
  ASSERT_TRUE(spin_until([&] { return loaded; }, 30s));
  for (pid_t pid : web_processes())
    if (std::find(before.begin(), before.end(), pid) == before.end()) page.process = pid;
  ASSERT_NE(page.process, 0);
}

// Makes the asynchronous evaluation synchronous: the callback fills the local answer through its
// data pointer while the main loop spins. The result is empty when the script fails or no answer
// comes within 10 seconds.
std::optional<int> evaluate(WebKitWebView* view, const char* script) {
  struct Answer {
    bool done = false;
    std::optional<int> value;
  } answer;
  webkit_web_view_evaluate_javascript(
      view, script, -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto& a = *static_cast<Answer*>(data);
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
          a.value = jsc_value_to_int32(value);
          g_object_unref(value);
        }
        a.done = true;
      },
      &answer);
  spin_until([&] { return answer.done; }, 10s);
  return answer.value;
}

TEST(GlDriverRelease, SoftwareRenderingHandsTheDriversCodeBackAndTheProcessRunsOn) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  // Both pages run under this same rendering setup and the same view settings. Only the flag
  // handed to the module differs, so the two processes can be compared.
  prepare_web_rendering(true);

  Page kept;
  // A failed ASSERT inside open_page only returns from that function; this wrapper ends the test
  // too.
  ASSERT_NO_FATAL_FAILURE(open_page(kept, false));
  const auto at_start = driver_resident_kib(kept.process);
  if (!at_start || *at_start == 0) GTEST_SKIP() << "this machine's web process maps no GL driver code";
  // Well past the module's settle time after the load.
  spin_for(3500ms);
  ASSERT_TRUE(driver_resident_kib(kept.process).has_value());
  EXPECT_GT(*driver_resident_kib(kept.process), 1024) << "without software rendering the driver stays";

  Page released;
  ASSERT_NO_FATAL_FAILURE(open_page(released, true));
  // The fallback of 1 keeps a process without any driver mapping from passing: the driver must
  // still be mapped, with none of its file pages resident.
  EXPECT_TRUE(spin_until([&] { return driver_resident_kib(released.process).value_or(1) == 0; }, 15s))
      << "resident driver code: " << driver_resident_kib(released.process).value_or(-1) << " KiB";
  // The word "settled" has 7 characters, and 7 * 6 is 42, so the answer needs both the page's
  // document and its script engine to be working after the release.
  EXPECT_EQ(evaluate(released.view, "document.getElementById('p').textContent.length * 6"), 42);
  EXPECT_EQ(evaluate(kept.view, "6 * 7"), 42);
}

}  // namespace
}  // namespace plivor::app::host

// LeakSanitizer looks this function up by its unmangled name, hence the C linkage outside any
// namespace.
extern "C" const char* __lsan_default_suppressions() { return plivor::app::host::toolkit_leak_suppressions; }
