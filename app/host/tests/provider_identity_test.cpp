// The provider identity in a real web process: the extension built beside the program stamps
// the application origin as Referer on the provider page framed by the embed server's page,
// and leaves another origin's Referer alone. The servers are loopback stand-ins.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/host/gtk/leak_suppressions.hpp"
#include "app/host/gtk/provider_identity.hpp"
#include "app/host/tests/support/main_loop_wait.hpp"
#include "tools/source_dir/source_dir.hpp"

namespace plivor::app::host {
namespace {

using namespace std::chrono_literals;

using testing::read_text;
using testing::spin_until;

// Owns the child process that runs the servers. The destructor also runs when a failed ASSERT
// leaves the test early, so the child does not outlive it.
struct Servers {
  pid_t pid = -1;
  int embed = 0, other = 0, provider = 0;
  std::filesystem::path log;
  ~Servers() {
    // The pid stays -1 until the spawn succeeds, and kill with -1 would signal every process this
    // user may signal. The wait after the signal reaps the child.
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
  // The Referer the provider got for `path`, once it got it.
  std::optional<std::string> referer_of(const std::string& path) {
    // The log is read afresh on each call, so a polling caller sees requests that arrived since.
    // It holds pairs of path and Referer split by white space, and the first pair for a path wins.
    std::istringstream lines(read_text(log));
    std::string p, r;
    while (lines >> p >> r)
      if (p == path) return r;
    return std::nullopt;
  }
};

TEST(ProviderIdentity, EmbedOriginBecomesTheApplicationOriginOtherOriginsStay) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  const char* binary = std::getenv("PLIVOR_BINARY_DIR");
  ASSERT_NE(binary, nullptr);
  // The process id keeps runs at the same time out of each other's folder.
  const auto folder = std::filesystem::temp_directory_path() / ("provider-identity-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  Servers servers;
  servers.log = folder / "referers";
  const std::string script = std::string(plivor::source_dir()) + "/app/host/tests/provider_servers.py";
  const std::string log = servers.log.string(), ports = (folder / "ports").string();
  const char* argv[] = {"python3", script.c_str(), log.c_str(), ports.c_str(), nullptr};
  ASSERT_EQ(::posix_spawnp(&servers.pid, "python3", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
  // The ports file appearing is the sign that the script is up; its numbers are read in the order
  // embed, other, provider.
  ASSERT_TRUE(spin_until([&] { return std::filesystem::exists(ports); }, 20s));
  std::istringstream(read_text(ports)) >> servers.embed >> servers.other >> servers.provider;
  const std::string embed_origin = "http://127.0.0.1:" + std::to_string(servers.embed) + "/";

  WebKitWebContext* context = webkit_web_context_new();
  // Set before the view loads anything, because the web process takes its extensions when it
  // starts.
  webkit_web_context_set_web_extensions_directory(context, (std::string(binary) + "/app/web-extensions").c_str());
  // Lets a server through whose certificate does not verify, in this context's data manager only.
  webkit_website_data_manager_set_tls_errors_policy(webkit_web_context_get_website_data_manager(context),
                                                    WEBKIT_TLS_ERRORS_POLICY_IGNORE);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  // A new widget starts with a floating reference; sinking it makes the test an owner, which the
  // unref at the end gives back.
  g_object_ref_sink(view);
  report_provider_identity_failures(view);
  webkit_web_view_load_uri(view, "about:blank");
  // The outer optional is empty until the callback has run; the inner value then tells success
  // from an error text.
  std::optional<std::expected<void, std::string>> installed, again;
  install_provider_identity_on(view, embed_origin, 10s, [&](std::expected<void, std::string> outcome) { installed = std::move(outcome); });
  // Asked again before the page answered (a creation that failed on the way runs again): both
  // creations hear the one answer, neither a time-out.
  install_provider_identity_on(view, embed_origin, 10s, [&](std::expected<void, std::string> outcome) { again = std::move(outcome); });
  // Longer than the 10 seconds given to each installation, so one that times out shows its own
  // error here.
  ASSERT_TRUE(spin_until([&] { return installed.has_value() && again.has_value(); }, 40s));
  ASSERT_TRUE(*installed) << installed->error();
  ASSERT_TRUE(*again) << again->error();

  webkit_web_view_load_uri(view, embed_origin.c_str());
  // Waits for the provider's log entry, since the framed request comes after the load call
  // returns.
  ASSERT_TRUE(spin_until([&] { return servers.referer_of("/embed/wrapped").has_value(); }, 30s));
  EXPECT_EQ(servers.referer_of("/embed/wrapped"), "https://plivor.localhost/");

  const std::string other = "http://127.0.0.1:" + std::to_string(servers.other) + "/";
  webkit_web_view_load_uri(view, other.c_str());
  ASSERT_TRUE(spin_until([&] { return servers.referer_of("/embed/other").has_value(); }, 30s));
  // The counterpart: a page from the other port, framing the provider in the same context, keeps
  // its own origin as Referer.
  EXPECT_EQ(servers.referer_of("/embed/other"), other);

  g_object_unref(view);
  g_object_unref(context);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace plivor::app::host

// LeakSanitizer finds this hook by its unmangled name, hence the C linkage outside the namespaces.
extern "C" const char* __lsan_default_suppressions() { return plivor::app::host::toolkit_leak_suppressions; }
