// The process-wide pipeline can be installed once per process, so its whole life is one test.
#include "core/logging/init.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "core/logging/capture.hpp"
#include "core/logging/tests/test_support.hpp"

namespace plivor::logging {
namespace {

using testing::fake_clock;
using testing::read_lines;
using testing::set_fake_now;
using testing::TempDir;
using testing::utc_us;

// The steps depend on each other: the failed set-up must come before the good one, and the
// expected lines below follow the order of the calls here.
TEST(InitLogging, InstalledPipelineWritesJsonLines) {
  ::unsetenv("PLIVOR_LOG");
  TempDir home;
  const auto data = home.path() / ".plivor";

  // A file named logs fails set-up before anything is installed.
  {
    // With a plain file where the folder should be, set-up fails with ENOTDIR, and the error names
    // the logs path itself rather than its parent.
    TempDir other;
    std::filesystem::create_directories(other.path() / ".plivor");
    { std::ofstream(other.path() / ".plivor" / "logs") << "x"; }
    auto failed = init_logging(other.path() / ".plivor", &fake_clock);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().path, other.path() / ".plivor" / "logs");
    EXPECT_EQ(failed.error().message(), "failed to access log path " + (other.path() / ".plivor" / "logs").string() +
                                            ": " + std::strerror(ENOTDIR));
    // Nothing may stay installed after the failure, or the set-up further down would only keep
    // what is already there.
    EXPECT_EQ(current_subscriber(), nullptr);
  }
  // The clock stands still from here on, so each line carries the same timestamp and all land in
  // the file of one date.
  set_fake_now(utc_us(2026, 3, 1, 8, 15, 2, 123456));
  // A library's logger made before set-up is redirected into the pipeline.
  auto library_logger = spdlog::stdout_logger_mt("somelib");
  {
    // The file is read only after this guard is gone, since lines pass through a queue before they
    // are written.
    auto guard = init_logging(data, &fake_clock);
    ASSERT_TRUE(guard.has_value()) << guard.error().message();
    EXPECT_TRUE(std::filesystem::is_directory(data / "logs"));

    warn("plivor_core::i18n", "invalid language code; falling back to English", {{"language", "xx-"}});
    debug("plivor", "dropped by the default filter");
    info("plivor_core::mcp::protocol", "dropped: the protocol layer is held at warn");
    error("plivor_core::config", "save failed",
          {{"error", std::make_error_code(std::errc::permission_denied)},
           {"path", std::filesystem::path("/tmp/c.json")}});
    {
      Span outer("startup", {{"attempt", 2}});
      // Both spans are open when "inside" is emitted: its line lists startup before seed under
      // "spans", and seed, the innermost, again under "span".
      Span inner("seed");
      info("plivor_core::plugins::seed", "inside");
    }
    // Joined at once, so that this line has a fixed place among the expected ones.
    std::thread([] { info("plivor::tray", "other thread, no spans"); }).join();

    spdlog::info("from spdlog {}", 42);
    // Forwarding sets the spdlog loggers to the filter's most verbose level, info by default, so
    // this record stops before it reaches the sink.
    spdlog::debug("filtered in spdlog");
    library_logger->warn("library warning");

    {
      // A second set-up succeeds but keeps the first pipeline and logs a warning. Its guard ends
      // with this block and must leave the first pipeline running, which the next event shows.
      auto second = init_logging(data, &fake_clock);
      EXPECT_TRUE(second.has_value());
    }
    info("plivor", "first pipeline still writing");
  }
  const auto lines = read_lines(data / "logs" / "plivor.log.2026-03-01");
  const std::string ts = "{\"timestamp\":\"2026-03-01T08:15:02.123456Z\",";
  // Whole lines are compared, so a changed key order, an extra line or a missing one fails the
  // test. The system's own text is used for the error code, as it differs between platforms.
  const std::vector<std::string> expected = {
      ts + R"("level":"WARN","fields":{"message":"invalid language code; falling back to English","language":"xx-"},"target":"plivor_core::i18n"})",
      ts + R"("level":"ERROR","fields":{"message":"save failed","error":")" +
          std::make_error_code(std::errc::permission_denied).message() +
          R"(","path":"/tmp/c.json"},"target":"plivor_core::config"})",
      ts + R"("level":"INFO","fields":{"message":"inside"},"target":"plivor_core::plugins::seed","span":{"name":"seed"},"spans":[{"attempt":2,"name":"startup"},{"name":"seed"}]})",
      ts + R"("level":"INFO","fields":{"message":"other thread, no spans"},"target":"plivor::tray"})",
      ts + R"("level":"INFO","fields":{"message":"from spdlog 42"},"target":"spdlog"})",
      ts + R"("level":"WARN","fields":{"message":"library warning"},"target":"somelib"})",
      ts + R"("level":"WARN","fields":{"message":"logging already initialized; keeping the existing subscriber"},"target":"plivor_core::logging"})",
      ts + R"("level":"INFO","fields":{"message":"first pipeline still writing"},"target":"plivor"})",
  };
  EXPECT_EQ(lines, expected);

  // The capture override wins over the installed pipeline while it lives, spdlog included.
  {
    ScopedCapture capture;
    spdlog::warn("captured {}", "text");
    {
      Span s("job", {{"id", "a"}});
      // A debug event is captured although the default filter would drop it.
      debug("plivor::x", "detail", {{"n", 3u}, {"f", 0.5}, {"b", false}});
    }
    const auto events = capture.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].target, "spdlog");
    EXPECT_EQ(events[0].level, Level::warn);
    EXPECT_EQ(events[0].message, "captured text");
    // Fields keep their types and the order of the call: n, f, b, not sorted by name.
    EXPECT_EQ(events[1].fields.dump(), R"({"n":3,"f":0.5,"b":false})");
    EXPECT_EQ(events[1].spans, std::vector<std::string>{"job"});
    ASSERT_NE(events[1].field("n"), nullptr);
    EXPECT_EQ(events[1].field("missing"), nullptr);
    EXPECT_EQ(capture.find("plivor::x", "detail").size(), 1u);
  }
  // The count is the same as before the capture, so neither captured event was written to the file
  // as well.
  EXPECT_EQ(read_lines(data / "logs" / "plivor.log.2026-03-01").size(), expected.size());
}

}  // namespace
}  // namespace plivor::logging
