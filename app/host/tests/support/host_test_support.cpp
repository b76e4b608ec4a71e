/*
 * Runs a real host inside a test and lets the test observe it from the main thread. start() wires
 * the dispatcher, the context and a fresh home directory into a host, whose handlers and callbacks
 * append to the fixture's record vectors. Those records grow only while the main loop turns, so
 * tests wait with run_until, and evaluate uses the same wait to make an asynchronous script call
 * look synchronous. The page server is separate: it answers on its own thread and shares its
 * request list under a mutex.
 */
#include "app/host/tests/support/host_test_support.hpp"

#include "app/context/asset_protocol.hpp"
#include "app/host/gtk/leak_suppressions.hpp"

#include <gtk/gtk.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace plivor::app::host::testing {

using nlohmann::json;

// Port 0 in the zeroed address lets the kernel pick a free port, which getsockname then reads
// back. The thread starts last because serve() uses both fd_ and port_.
PageServer::PageServer(std::map<std::string, std::string> pages) : pages_(std::move(pages)) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0)
    throw std::runtime_error("cannot listen on loopback");
  socklen_t len = sizeof addr;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

// The descriptor is closed only after the join, so the thread never polls a closed one. The 50 ms
// poll timeout in serve() bounds how long an idle server takes to notice the flag.
PageServer::~PageServer() {
  stop_ = true;
  thread_.join();
  ::close(fd_);
}

std::vector<std::string> PageServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Works on the copy that requests() returns, so the lock is not held while comparing. Recorded
// paths include the query, which a prefix can leave off.
bool PageServer::requested(const std::string& prefix) const {
  for (const auto& r : requests())
    if (r.starts_with(prefix)) return true;
  return false;
}

// Handles one connection at a time and reads it with a single recv, since only the request line
// matters.
void PageServer::serve() {
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    char buf[8192];
    const ssize_t n = ::recv(c, buf, sizeof buf - 1, 0);
    std::string request(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    std::string path = "/";
    // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so six characters from index 4 give
    // "/a?x=1". An empty request keeps "/".
    if (auto sp = request.find(' '); sp != std::string::npos) path = request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(path);
    }
    // Pages are looked up without the query, so "/a?x=1" finds "/a". With no "*" entry, operator[]
    // inserts an empty page, which is sent with status 200.
    std::string page = pages_.contains(path.substr(0, path.find('?'))) ? pages_[path.substr(0, path.find('?'))]
                                                                         : pages_["*"];
    // Works on a copy, so the stored page keeps its placeholder; it must precede the response,
    // whose Content-Length counts the replaced text.
    for (std::size_t at; (at = page.find("{port}")) != std::string::npos;) page.replace(at, 6, std::to_string(port_));
    std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nCache-Control: no-store\r\nConnection: close\r\n"
                           "Content-Length: " + std::to_string(page.size()) + "\r\n\r\n" + page;
    (void)::send(c, response.data(), response.size(), MSG_NOSIGNAL);
    ::close(c);
  }
}

void HostTest::SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

void HostTest::start(const context::AssetTable& pages, std::function<void(HostConfig&)> adjust) {
  ctx_ = std::make_unique<context::AppContext>(context::build_app_context(context::AssetSet(pages)));
  // Every command the pages may call, recorded; answers from the table (unless a stub took them).
  for (const auto& entry : context::CommandGrant::app_commands()) {
    if (dispatcher_.has(entry.key)) continue;
    const std::string name(entry.key);
    dispatcher_.add(name, [this, name](const json& args, const CommandCall& call) -> CommandResult {
      if (name == "ui_log") {
        logs_.push_back({call.window, args.value("message", ""), args.value("fields", json())});
        return json();
      }
      calls_.push_back({call.window, name, args});
      // Looked up at call time, so a test can add or change answers after start().
      if (auto it = answers_.find(name); it != answers_.end()) return it->second(args, call.window);
      return json();
    });
  }
  HostConfig config;
  // The host gets plain pointers to fixture members, which therefore have to outlive it; TearDown
  // destroys the host first.
  config.context = ctx_.get();
  config.dispatcher = &dispatcher_;
  config.state = &state_;
  // Process id and test name keep concurrent test processes out of each other's directory;
  // anything left from an earlier run is removed before use.
  home_ = std::filesystem::path(::testing::TempDir()) /
          ("plivor-host-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(home_);
  std::filesystem::create_directories(home_ / ".plivor/data");
  config.home = home_;
  config.software_rendering = true;
  config.on_page_loaded = [this](const std::string& label) { loaded_.push_back(label); };
  config.open_link = [this](const std::string& url) { opened_links_.push_back(url); };
  // Runs after the defaults, so a test can override any of them, and before the config is moved
  // into the host.
  if (adjust) adjust(config);
  host_ = std::make_unique<DesktopHost>(std::move(config));
}

void HostTest::TearDown() {
  host_.reset();
  std::filesystem::remove_all(home_);
}

bool HostTest::run_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // The loop blocks as the real one does; a tick wakes it to look at the condition and `also_`.
  const guint tick = g_timeout_add(5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool met = true;
  // The condition is tested before the deadline, so one that already holds succeeds even when time
  // is up.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      met = false;
      break;
    }
    if (also_) also_();
    // Blocks until some source is ready; the 5 ms tick guarantees one, without which an idle loop
    // would never reach the deadline check.
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return met;
}

std::vector<Log> HostTest::logs(const std::string& window, const std::string& message) const {
  std::vector<Log> out;
  for (const auto& l : logs_)
    if (l.window == window && l.message == message) out.push_back(l);
  return out;
}

// An empty window name matches calls from every window, unlike logs(), which compares the name
// exactly.
std::vector<Call> HostTest::calls(const std::string& window, const std::string& command) const {
  std::vector<Call> out;
  for (const auto& c : calls_)
    if ((window.empty() || c.window == window) && c.command == command) out.push_back(c);
  return out;
}

std::string HostTest::describe() const {
  std::string text = "loaded:";
  for (const auto& l : loaded_) text += " " + l;
  text += "\nlogs:";
  for (const auto& l : logs_) text += "\n  " + l.window + " " + l.message + " " + l.fields.dump();
  text += "\ncalls:";
  for (const auto& c : calls_) text += " " + c.window + ":" + c.command;
  return text;
}

// Finds the window by its widget name, "plivor-bar" for "bar", and returns a borrowed pointer, or
// null if no such window directly holds a web view.
WebKitWebView* HostTest::view(const std::string& label) const {
  const std::string name = "plivor-" + label;
  WebKitWebView* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* w = all; w; w = w->next)
    if (name == gtk_widget_get_name(GTK_WIDGET(w->data)))
      if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data)); child && WEBKIT_IS_WEB_VIEW(child))
        found = WEBKIT_WEB_VIEW(child);
  g_list_free(all);
  return found;
}

// Turns the main loop until the callback has filled the result, so page commands may be recorded
// meanwhile. Values arrive as their JavaScript string form, so arrays and objects are best passed
// through JSON.stringify; a script that throws yields "error: " and the message.
std::string HostTest::evaluate(const std::string& label, const std::string& script) {
  struct Result {
    bool done = false;
    std::string text;
  } result;
  webkit_web_view_evaluate_javascript(
      view(label), script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* r, gpointer data) {
        auto* out = static_cast<Result*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), r, &error);
        if (value) {
          char* text = jsc_value_to_string(value);
          out->text = text ? text : "";
          g_free(text);
          g_object_unref(value);
        } else {
          out->text = std::string("error: ") + (error ? error->message : "?");
          if (error) g_error_free(error);
        }
        // Set last, because this flag is what ends the wait.
        out->done = true;
      },
      &result);
  run_until([&] { return result.done; });
  return result.text;
}

// Starts from the context's "bar" entry whatever the label, so settings not replaced here are the
// bar's. It needs the context that start() builds.
WindowOptions HostTest::window(const std::string& label, const std::string& url, int width, int height) const {
  WindowOptions o = WindowOptions::from_entry(*ctx_->window("bar"));
  o.label = label;
  o.url = url;
  o.width = width;
  o.height = height;
  o.transparent = false;
  return o;
}

// The explicit length is required: the data contains zero bytes, and without it the string would
// end at the first one.
const std::string tiny_png = std::string(
    "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00"
    "\x00\x00\x0dIDATx\x9c\x63\xf8\xcf\xc0\xf0\x1f\x00\x05\x00\x01\xff\x89\x99\x3d\x1d\x00\x00\x00\x00IEND\xae"
    "\x42\x60\x82",
    70);

// Borrows the encoding of asset URLs and cuts off the 17 characters of scheme and host.
std::string url_encode(const std::string& text) {
  return context::file_source_url(text).substr(std::string("asset://localhost").size());
}

}  // namespace plivor::app::host::testing

// LeakSanitizer looks this hook up by its unmangled name, hence C linkage outside the namespace.
extern "C" const char* __lsan_default_suppressions() { return plivor::app::host::toolkit_leak_suppressions; }
