// plugin_logs through its route: the decoding of limit and its bound, the level before the id,
// the plugin's own entries beside the program's lines that name it, and the failures of either log.
#include <fstream>
#include <limits>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core/files/temp_dir.hpp"
#include "core/mcp/plugin_log_tools.hpp"
#include "core/mcp/plugin_log_reader.hpp"

namespace plivor::mcp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Creates the parent folder as well, so the logs folder exists only in tests that write a log. An
// existing file is replaced.
void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// One line of the program's log. message is set after the extra members and so wins over one of
// that name in more. The timestamp is the same on every line, so the order the tests expect
// follows from the position of the lines and not from their time.
std::string core_line(std::string_view level, std::string_view message, const json& more = json::object()) {
  json fields = more;
  fields["message"] = message;
  return json{{"timestamp", "2026-03-01T08:00:00.000000Z"}, {"level", level}, {"fields", fields}, {"target", "t"}}.dump() +
         "\n";
}

// One line of a plugin's log, without the optional fields member; the expected JSON below
// therefore has none either.
std::string plugin_line(std::string_view level, std::string_view message) {
  return json{{"ts", 1}, {"level", level}, {"source", "log"}, {"message", message}}.dump() + "\n";
}

class PluginLogs : public ::testing::Test {
 protected:
  // The plugin whose log the tool reads is installed.
  void SetUp() override { fs::create_directories(data() / "plugins/clock"); }
  const fs::path& data() const { return temp_.path(); }
  const fs::path logs() const { return data() / "logs"; }

  // Builds a fresh server for each call and runs the route to its end on this thread. ctx.run()
  // must come before f.get(): nothing else drives the coroutine, so waiting on the future first
  // would never return.
  CallOutcome call(std::optional<json> arguments) {
    auto server = McpServer::create_with_routers(data(), nullptr, nullptr, {}, nullptr, {}, plugin_log_tool_router(), {});
    boost::asio::io_context ctx;
    auto route = server.tool_router().find("plugin_logs")->route;
    auto f = boost::asio::co_spawn(ctx, (*route)(ToolCallContext{server, "plugin_logs", std::move(arguments), {}}),
                                   boost::asio::use_future);
    ctx.run();
    return f.get();
  }
  // A failed call is recorded without ending the test, and the caller gets a null value. Indexing
  // that by name gives another null of size 0, so the checks after it fail instead of crashing.
  json ok(std::optional<json> arguments) {
    auto out = call(arguments);
    EXPECT_TRUE(out) << (arguments ? arguments->dump() : "") << (out ? "" : out.error().message);
    return out ? json(out->at("structuredContent")) : json();
  }
  // The counterpart of ok: an unexpected success is recorded and gives a default error, so the
  // comparisons that follow still run.
  RpcError error(std::optional<json> arguments) {
    auto out = call(arguments);
    EXPECT_FALSE(out) << (arguments ? arguments->dump() : "");
    return out ? RpcError{} : out.error();
  }

  files::TempDir temp_{"h35-plugin-logs"};
};

// 120 lines are written so that the default of 100 can be told from "everything": no limit and a
// null limit both give 100, while 1000 gives all 120.
TEST_F(PluginLogs, LimitDecodesOnlyFromNullOrAnUnsignedInteger) {
  std::string text;
  for (int i = 0; i < 120; ++i) text += core_line("INFO", std::to_string(i));
  write(logs() / "plivor.log.2026-03-01", text);
  for (auto [args, count] : std::vector<std::pair<json, std::size_t>>{
           {json::object(), 100}, {{{"limit", nullptr}}, 100}, {{{"limit", 0}}, 0}, {{{"limit", 7}}, 7},
           {{{"limit", 1000}}, 120}}) {
    EXPECT_EQ(ok(args)["coreEntries"].size(), count) << args.dump();
  }
  EXPECT_EQ(ok(std::nullopt)["coreEntries"].size(), 100u);
  // A whole number written as a float, such as 100.0, is refused like a real fraction. A wrong
  // type in id or contains, and arguments that are no object, fail with the same code and prefix.
  for (const char* text_args : {R"({"limit":100.0})", R"({"limit":1e2})", R"({"limit":-1})", R"({"limit":1.5})",
                                R"({"limit":"5"})", R"({"limit":true})", R"({"id":7})", R"({"contains":[]})", R"([])"}) {
    // The arguments as the strict reader hands them over: 1e2 is a float.
    auto e = error(json::parse(text_args));
    EXPECT_EQ(e.code, kInvalidParams) << text_args;
    EXPECT_TRUE(e.message.starts_with("failed to deserialize parameters: ")) << e.message;
  }
  // The message names the full unsigned 64-bit range and not the page size. A limit between the
  // two is accepted and cut, as the next test shows.
  EXPECT_EQ(error(json::parse(R"({"limit":-1})")).message,
            "failed to deserialize parameters: field `limit`: invalid value: integer `-1`, expected an integer from 0 to "
            "18446744073709551615");
}

// Entries are numbered from 0 to kLogPageMax + 4. Keeping the newest kLogPageMax of them drops 0
// to 4, so the first one returned is 5. Each core line names the plugin, which fills both lists
// when an id is given.
TEST_F(PluginLogs, LimitIsCutToOnePageOfTheNewestEntries) {
  std::string core, plugin;
  for (std::size_t i = 0; i < kLogPageMax + 5; ++i) {
    core += core_line("INFO", std::to_string(i), {{"plugin", "clock"}});
    plugin += plugin_line("info", std::to_string(i));
  }
  write(logs() / "plivor.log.2026-03-01", core);
  write(logs() / "plugin-clock.log", plugin);
  const std::string newest = std::to_string(kLogPageMax + 4), oldest_kept = std::to_string(5);
  // One past the page, a value that does not fit in 32 bits, and the largest limit that decodes,
  // where adding anything to it would wrap around.
  for (json limit : {json(kLogPageMax + 1), json(std::uint64_t{1} << 40), json(std::numeric_limits<std::uint64_t>::max())}) {
    for (json args : {json{{"limit", limit}}, json{{"limit", limit}, {"id", "clock"}}}) {
      auto out = ok(args);
      for (const char* member : {"coreEntries", "pluginEntries"}) {
        // Without an id the answer has no pluginEntries member at all.
        if (!out.contains(member)) continue;
        const auto& entries = out[member];
        ASSERT_EQ(entries.size(), kLogPageMax) << member << " " << args.dump();
        EXPECT_EQ(entries.front()["message"], oldest_kept) << member;
        EXPECT_EQ(entries.back()["message"], newest) << member;
      }
    }
  }
  EXPECT_EQ(ok(json{{"limit", kLogPageMax}})["coreEntries"].size(), kLogPageMax);
  EXPECT_EQ(ok(json{{"limit", 3}, {"id", "clock"}})["pluginEntries"].size(), 3u);
}

TEST_F(PluginLogs, LevelIsReadBeforeTheId) {
  // One line each at info, warn and error: a minimum of warn leaves two, in whatever case the
  // level is written.
  write(logs() / "plivor.log.2026-03-01", core_line("INFO", "i") + core_line("WARN", "w") + core_line("ERROR", "e"));
  EXPECT_EQ(ok(json{{"level", "WARN"}})["coreEntries"].size(), 2u);
  EXPECT_EQ(ok(json{{"level", "Warn"}})["coreEntries"].size(), 2u);
  for (std::string level : {"warning", ""}) {
    // The second set of arguments has a bad id as well. The error must still be the one about the
    // level, which shows the order of the two checks. The empty string is an unknown level too,
    // and does not mean that no filter was given.
    for (json args : {json{{"level", level}}, json{{"level", level}, {"id", "Bad Id"}}}) {
      auto e = error(args);
      EXPECT_EQ(e.code, kInvalidParams);
      EXPECT_EQ(e.message, "unknown level \"" + level + "\"; valid levels: trace, debug, info, warn, error");
    }
  }
  EXPECT_EQ(error(json{{"id", "Clock"}}).message, "plugin id \"Clock\" must be non-empty and contain only [a-z0-9-]");
}

TEST_F(PluginLogs, PluginEntriesBesideTheCoreLinesThatNameIt) {
  // For the id clock only "started" qualifies here: "Clock" differs in case and "bar" names no
  // plugin. The NOTICE line does name clock, but a core line with an unknown level is counted as
  // skipped.
  write(logs() / "plivor.log.2026-03-01",
        core_line("INFO", "started", {{"plugin", "clock"}, {"path", "/p"}}) + core_line("INFO", "other", {{"plugin", "Clock"}}) +
            "junk\n" + core_line("INFO", "bar") + core_line("NOTICE", "n", {{"plugin", "clock"}}));
  // A second log file: its lines follow those of the first one in the answer.
  write(logs() / "plivor.log.2026-03-02", core_line("WARN", "crashed", {{"plugin", "clock"}}));
  // In the plugin's own log an unknown level is no fault, so "odd" is returned with its level as
  // written and only "{bad" is skipped.
  write(logs() / "plugin-clock.log", plugin_line("info", "hello") + "{bad\n" + plugin_line("NOTICE", "odd"));

  auto with_id = ok(json{{"id", "clock"}});
  EXPECT_EQ(with_id["pluginEntries"], json::parse(R"([{"level":"info","message":"hello","source":"log","ts":1},
                                                      {"level":"NOTICE","message":"odd","source":"log","ts":1}])"));
  EXPECT_EQ(with_id["coreEntries"], json::parse(R"([
      {"fields":{"path":"/p","plugin":"clock"},"level":"info","message":"started","target":"t","timestamp":"2026-03-01T08:00:00.000000Z"},
      {"fields":{"plugin":"clock"},"level":"warn","message":"crashed","target":"t","timestamp":"2026-03-01T08:00:00.000000Z"}])"));
  EXPECT_EQ(with_id["skippedLines"], 3);  // the plugin's bad line, the program's junk and NOTICE

  // Without an id the plugin's log is left out, its bad line included. The four entries are
  // started, other, bar and crashed, and the two skipped lines are the junk and the NOTICE one.
  auto without = ok(json::object());
  EXPECT_FALSE(without.contains("pluginEntries"));
  EXPECT_EQ(without["coreEntries"].size(), 4u);
  EXPECT_EQ(without["skippedLines"], 2);

  // Level and text apply to both logs. When nothing matches, pluginEntries is an empty array and
  // not missing, since an id was given.
  auto filtered = ok(json{{"id", "clock"}, {"level", "warn"}, {"contains", "crash"}});
  EXPECT_EQ(filtered["pluginEntries"], json::array());
  EXPECT_EQ(filtered["coreEntries"].size(), 1u);

  // An id no plugin bears is refused as the read tool refuses it, not answered as an empty log.
  auto unknown = error(json{{"id", "nothing-here"}});
  EXPECT_EQ(unknown.code, kInvalidParams);
  EXPECT_EQ(unknown.message, "no plugin \"nothing-here\": not registered and no folder " +
                                 (data() / "plugins/nothing-here").string() + " exists");
}

// Neither a missing logs folder nor a missing plugin log is a failure; both read as empty.
TEST_F(PluginLogs, NoLogsFolderAndTheFailuresOfEitherLog) {
  EXPECT_EQ(ok(json::object()), json::parse(R"({"coreEntries":[],"skippedLines":0})"));
  EXPECT_EQ(ok(json{{"id", "clock"}}), json::parse(R"({"coreEntries":[],"pluginEntries":[],"skippedLines":0})"));

  // A folder in the place of the log file makes the read fail.
  fs::create_directories(logs() / "plugin-clock.log");
  auto plugin = error(json{{"id", "clock"}});
  EXPECT_EQ(plugin.code, kInternalError);
  EXPECT_TRUE(plugin.message.starts_with("cannot read " + (logs() / "plugin-clock.log").string() + ": ")) << plugin.message;
  // Removed so that the case with an id below meets the core log's failure alone.
  fs::remove(logs() / "plugin-clock.log");

  // The name begins like the program's own log files, so the query tries to open it, and one entry
  // it cannot read fails the call with or without an id.
  fs::create_directories(logs() / "plivor.log.old");
  for (json args : {json::object(), json{{"id", "clock"}}}) {
    auto core = error(args);
    EXPECT_EQ(core.code, kInternalError);
    EXPECT_FALSE(core.data);
    EXPECT_TRUE(core.message.starts_with("cannot query core logs: failed to access log path " +
                                         (logs() / "plivor.log.old").string() + ": "))
        << core.message;
  }
}

}  // namespace
}  // namespace plivor::mcp
