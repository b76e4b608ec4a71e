// The reading plugin tools through their routes, on a supervisor whose tables the test fills
// and real folders under a temporary data folder.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include "core/text/quote.hpp"

#include <gtest/gtest.h>

#include "core/files/temp_dir.hpp"
#include "core/json/writer.hpp"
#include "core/mcp/data_tools.hpp"
#include "core/mcp/plugin_tools.hpp"
#include "core/plugins/supervisor/tests/bare_supervisor.hpp"
#include "core/plugins/manifest/manifest.hpp"

namespace plivor::mcp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Creates missing parent folders and replaces an existing file. Binary mode keeps the bytes as
// given, and the temporary stream closes at the end of its statement, so the file is complete when
// this returns.
void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Builds the manifest as JSON and sends it through the real parser, so the supervisor's tables
// hold what a file on disk would give. Each tile uses its id as its name too.
plugins::PluginManifest manifest(const std::string& id, std::vector<std::string> tiles) {
  json m{{"id", id}, {"name", id + " plugin"}, {"version", "1.0.0"}, {"protocolVersion", 1},
         {"runtime", "exec"}, {"command", {"python3", "plugin.py"}}, {"tiles", json::array()}};
  for (const auto& t : tiles) m["tiles"].push_back({{"id", t}, {"name", t}});
  auto parsed = plugins::parse_manifest(m.dump(), "plivor.json");
  EXPECT_TRUE(parsed.has_value());
  return *parsed;
}

// The supervisor is bare: no plugin is launched, and its tables hold only what a test places
// there. Folders are separate from that, so a test can have a folder without a registration or a
// registration without a folder.
class PluginTools : public ::testing::Test {
 protected:
  void SetUp() override { supervisor_ = plugins::testing::bare_supervisor(data_dir()); }

  const fs::path& data_dir() const { return temp_.path(); }

  // Without a configuration the server gets a null pointer. Only the listing test passes a real
  // one, because it needs the hidden tiles.
  McpServer server(std::shared_ptr<config::ConfigWatcher> config = nullptr) {
    return McpServer::create_with_routers(data_dir(), std::move(config), nullptr, supervisor_, nullptr, {},
                                          build_tool_router(), PromptRouter{});
  }

  // Runs one route to its end on a private io_context in the test's own thread. Arguments of
  // nullopt stand for a request that carried none at all, which is different from an empty object.
  CallOutcome call(const McpServer& s, const std::string& tool, std::optional<json> arguments) {
    const ToolRegistration* reg = s.tool_router().find(tool);
    EXPECT_NE(reg, nullptr) << tool;
    boost::asio::io_context ctx;
    auto f = boost::asio::co_spawn(ctx, (*reg->route)(ToolCallContext{s, tool, std::move(arguments), {}}),
                                   boost::asio::use_future);
    // Nothing else drives this context, so it has to run before get(), which would otherwise block
    // for good. An exception thrown by the route comes out of get().
    ctx.run();
    return f.get();
  }
  json ok(const std::string& tool, std::optional<json> arguments) {
    auto s = server();
    auto out = call(s, tool, std::move(arguments));
    EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().message);
    if (!out) return {};
    // One compact text item holding the structured content.
    EXPECT_EQ(out->at("content").size(), 1u);
    // The text must match the project's own compact writer byte for byte, not merely parse to the
    // same value.
    EXPECT_EQ(out->at("content")[0].at("text").get<std::string>(), plivor::json::to_compact(out->at("structuredContent")));
    return out->at("structuredContent");
  }
  // Expects a refusal and returns it for closer checks. The error must carry no extra data, so the
  // message has to say everything.
  RpcError error(const std::string& tool, std::optional<json> arguments) {
    auto s = server();
    auto out = call(s, tool, std::move(arguments));
    EXPECT_FALSE(out.has_value());
    if (out) return {};
    EXPECT_FALSE(out.error().data.has_value());
    return out.error();
  }

  files::TempDir temp_{"h34-plugin-tools"};
  std::shared_ptr<plugins::PluginSupervisor> supervisor_;
};

TEST(PluginIdRule, AcceptsOnlyLowerCaseAsciiDigitsAndHyphens) {
  // Nothing is trimmed or lower-cased on the way. The last id begins with the two UTF-8 bytes of a
  // lower-case letter outside ASCII, which is refused like any other byte outside the set.
  for (std::string id : {"", "Clock", "my_plugin", "clock.beta", "clock ", "\xc4\x89lock"}) {
    auto r = validate_plugin_id(id);
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error().code, kInvalidParams);
    EXPECT_EQ(r.error().message, "plugin id \"" + id + "\" must be non-empty and contain only [a-z0-9-]");
  }
  // There is no rule on position: an id may begin with a hyphen or consist of hyphens only.
  for (std::string id : {"-", "0", "clock-2", "--"}) EXPECT_TRUE(validate_plugin_id(id)) << id;
}

TEST_F(PluginTools, DecodingFailuresAndUnknownKeys) {
  // A call without arguments is decoded like an empty object, so it fails on the first required
  // field.
  auto missing = error("plugin_read", std::nullopt);
  EXPECT_EQ(missing.code, kInvalidParams);
  EXPECT_EQ(missing.message, "failed to deserialize parameters: missing field `id`");
  auto number = error("plugin_read", json{{"id", 7}});
  EXPECT_EQ(number.code, kInvalidParams);
  EXPECT_EQ(number.message, "failed to deserialize parameters: field `id`: invalid type: integer `7`, expected a string");
  // An extra key is ignored: the call reaches the body, which finds no plugin.
  auto extra = error("plugin_read", json{{"id", "clock"}, {"extra", true}});
  EXPECT_EQ(extra.message, "no plugin \"clock\": not registered and no folder " + (data_dir() / "plugins/clock").string() +
                               " exists");
  // The id rule is checked before any lookup. "Clock" gets the rule's message, while the
  // well-formed but unknown "clock" gets the one for a missing plugin.
  EXPECT_EQ(error("plugin_data", json{{"id", "Clock"}}).message,
            "plugin id \"Clock\" must be non-empty and contain only [a-z0-9-]");
  // The data tool refuses an id that names no plugin as the read tool does.
  EXPECT_EQ(error("plugin_data", json{{"id", "clock"}}).message, extra.message);
}

TEST_F(PluginTools, ListWithNothingKnownIsAnEmptyListWhateverTheArguments) {
  auto s = server();
  // plugin_list does not decode its arguments, so a wrong type or even a bare string is no error.
  for (std::optional<json> args : {std::optional<json>{}, std::optional<json>{json::object()},
                                   std::optional<json>{json{{"id", 3}}}, std::optional<json>{json("x")}}) {
    auto out = call(s, "plugin_list", args);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->at("content")[0].at("text").get<std::string>(), "{\"plugins\":[]}");
  }
}

TEST_F(PluginTools, ListsRegisteredDeactivatedAndStatusOnlyPluginsByIdBytes) {
  // Only "b" is a declared tile of a0. The key for "gone" is stored too, but must not appear among
  // the plugin's hidden tiles.
  write(data_dir() / "config.json", R"({"pluginsHidden": ["plugin:a0:b", "plugin:a0:gone"]})");
  // The seed record holds version 1 as seeded and 2 as available, which makes `updateAvailable`
  // true in the answer.
  write(data_dir() / "cache/seed.json", R"({"a0": {"seeded": 1, "updateAvailable": 2}})");
  auto config = config::ConfigWatcher::spawn(data_dir());
  ASSERT_TRUE(config) << config.error().message();
  plugins::testing::place_registered(*supervisor_, "a0", data_dir() / "plugins/a0", manifest("a0", {"a", "b"}));
  plugins::testing::place_status(*supervisor_, "a0", plugins::PluginStatus::running);
  plugins::testing::place_deactivated(*supervisor_, "a-b", data_dir() / "plugins/a-b", manifest("a-b", {"x"}));
  // This plugin is in the status table only, with neither a manifest nor a folder.
  plugins::testing::place_status(*supervisor_, "zz", plugins::PluginStatus::failed, "boom");
  auto s = server(*config);
  auto out = call(s, "plugin_list", std::nullopt);
  ASSERT_TRUE(out);
  const json& plugins = out->at("structuredContent").at("plugins");
  ASSERT_EQ(plugins.size(), 3u);
  // Ids are compared as bytes: '-' is 0x2D and '0' is 0x30, so "a-b" comes before "a0". A sort by
  // locale rules could turn them round.
  EXPECT_EQ(plugins[0]["id"], "a-b");
  EXPECT_EQ(plugins[0]["status"], "deactivated");
  EXPECT_EQ(plugins[1]["id"], "a0");
  EXPECT_EQ(plugins[1]["status"], "running");
  EXPECT_EQ(plugins[1]["hiddenTiles"], json::array({"b"}));
  EXPECT_EQ(plugins[1]["updateAvailable"], true);
  EXPECT_EQ(plugins[1]["dir"], (data_dir() / "plugins/a0").string());
  EXPECT_EQ(plugins[1]["tiles"].size(), 2u);
  // The whole object is compared, so the fields that need a manifest or folder, such as `tiles`
  // and `dir`, have to be absent and not null. `dataDir` is still given because it follows from
  // the id.
  EXPECT_EQ(plugins[2], (json{{"id", "zz"}, {"status", "failed"}, {"error", "boom"}, {"updateAvailable", false},
                              {"hiddenTiles", json::array()}, {"dataDir", (data_dir() / "data/zz").string()}}));
}

TEST_F(PluginTools, ReadListsTheFolderInByteOrderWithTheContentRule) {
  const fs::path dir = data_dir() / "plugins/clock";
  write(dir / "plugin.py", "print()\n");
  write(dir / "views.py", "");
  write(dir / "plivor.json", "{}");
  write(dir / "locales/en.json", "{}");
  // `.git`, `.env` and `__pycache__` are left out of the listing. The match is exact, so
  // `__PYCACHE__` further down is an ordinary folder.
  write(dir / ".git/config", "x");
  write(dir / "__pycache__/plugin.pyc", "x");
  write(dir / ".env", "SECRET=1");
  write(dir / "__PYCACHE__/kept.txt", "k");
  // The content limit is 65536 bytes inclusive: this file is returned in full, and the next one, a
  // single byte longer, is not.
  write(dir / "exact.txt", std::string(65536, 'a'));
  write(dir / "large.txt", std::string(65537, 'a'));
  // These nine bytes are not valid UTF-8, so the file is reported as binary and its entry has no
  // content.
  write(dir / "icon.png", std::string("\x89PNG\r\n\x1a\n\xff", 9));
  const json files = ok("plugin_read", json{{"id", "clock"}}).at("files");
  std::vector<std::string> paths;
  for (const auto& f : files) paths.push_back(f["path"]);
  // In byte order '_' (0x5F) comes before the lower-case letters, which begin at 0x61. The indices
  // used below depend on this order.
  EXPECT_EQ(paths, (std::vector<std::string>{"__PYCACHE__/kept.txt", "exact.txt", "icon.png", "large.txt",
                                             "locales/en.json", "plivor.json", "plugin.py", "views.py"}));
  EXPECT_EQ(files[1]["content"].get<std::string>().size(), 65536u);
  EXPECT_EQ(files[1]["truncated"], false);
  EXPECT_EQ(files[2]["binary"], true);
  EXPECT_FALSE(files[2].contains("content"));
  // A file over the limit keeps its true size but has no `content` field at all. It is not cut to
  // the first 65536 bytes.
  EXPECT_EQ(files[3], (json{{"path", "large.txt"}, {"size", 65537}, {"truncated", true}, {"binary", false}}));
  // An empty file does have content, the empty string, and so differs from one whose content was
  // withheld.
  EXPECT_EQ(files[7], (json{{"path", "views.py"}, {"size", 0}, {"content", ""}, {"truncated", false}, {"binary", false}}));
}

TEST_F(PluginTools, ReadFollowsLinksOnlyInsideTheFolderAndEntersEachFolderOnce) {
  const fs::path dir = data_dir() / "plugins/clock";
  write(dir / "sub/a.txt", "a");
  write(data_dir() / "outside/secret.txt", "secret");
  fs::create_directory_symlink("sub", dir / "alias");
  // This link points at the folder that holds it. If a folder could be entered more than once, the
  // walk would go round in it.
  fs::create_directory_symlink(".", dir / "loop");
  fs::create_directory_symlink(data_dir() / "outside", dir / "out");
  fs::create_symlink(data_dir() / "outside/secret.txt", dir / "secret.txt");
  fs::create_symlink(dir / "sub/a.txt", dir / "abs.txt");  // an absolute link that stays inside
  const json result = ok("plugin_read", json{{"id", "clock"}});
  // The search covers the whole answer, names as well as contents, so a link that leads out must
  // not even be listed as "secret.txt".
  EXPECT_EQ(result.dump().find("secret"), std::string::npos) << result.dump();
  std::vector<std::string> paths;
  for (const auto& f : result.at("files")) paths.push_back(f["path"]);
  // `sub` is entered once, under whichever name the listing met first.
  ASSERT_EQ(paths.size(), 2u);
  // "abs.txt" sorts before both "alias/a.txt" and "sub/a.txt", so its index is fixed whichever
  // name the folder was entered under.
  EXPECT_EQ(paths[0], "abs.txt");
  EXPECT_EQ(result["files"][0]["content"], "a");
  EXPECT_TRUE(paths[1] == "sub/a.txt" || paths[1] == "alias/a.txt") << paths[1];
}

TEST_F(PluginTools, ReadFailuresAreInternalErrorsNamingTheFolder) {
  const fs::path dir = data_dir() / "plugins/clock";
  write(dir / "plugin.py", "");
  // A link without a target fails the whole read, whereas a link that leads out of the folder is
  // left out quietly.
  fs::create_symlink(dir / "gone.txt", dir / "dangling.txt");
  auto dangling = error("plugin_read", json{{"id", "clock"}});
  EXPECT_EQ(dangling.code, kInternalError);
  EXPECT_TRUE(dangling.message.starts_with("cannot read plugin folder " + dir.string() + ": ")) << dangling.message;
  // Each cause is removed before the next is set up, so the second error can come only from the
  // pipe.
  fs::remove(dir / "dangling.txt");
  // Opening a pipe for reading blocks until a writer appears, so the file type has to be known
  // before any open.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(error("plugin_read", json{{"id", "clock"}}).code, kInternalError);  // never opened, never blocks
  fs::remove(dir / "pipe");
  // The registry knows this plugin, so its absent folder is an internal error and not the "no
  // plugin" refusal given for an unknown id.
  plugins::testing::place_registered(*supervisor_, "gone", data_dir() / "plugins/gone", manifest("gone", {"a"}));
  auto missing = error("plugin_read", json{{"id", "gone"}});
  EXPECT_EQ(missing.code, kInternalError);
  EXPECT_TRUE(missing.message.starts_with("cannot read plugin folder " + (data_dir() / "plugins/gone").string()));
}

TEST(ResolveDataPath, KeepsPlainComponentsAndRefusesTheRest) {
  // Backslashes count as separators, while "." components and repeated or trailing slashes vanish.
  // Spaces are kept, and so is a colon in a later component: " a /b:c" passes unchanged, although
  // "C:x" is refused as a drive prefix.
  for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"notes.txt", "notes.txt"}, {"./notes.txt", "notes.txt"}, {".\\notes.txt", "notes.txt"},
           {"a//b.txt", "a/b.txt"}, {"a\\b.txt", "a/b.txt"}, {"cache/", "cache"}, {" a /b:c", " a /b:c"}}) {
    auto r = resolve_data_path(in);
    ASSERT_TRUE(r) << in;
    EXPECT_EQ(r->string(), out);
  }
  // "a/../b.txt" is refused even though it would end up inside the folder: a ".." is rejected
  // wherever it stands and is not resolved.
  for (std::string in : {"a/../b.txt", "../x", "/x", "\\x", "C:x", "C:\\x", "\\\\server\\share\\x", ".."}) {
    auto r = resolve_data_path(in);
    ASSERT_FALSE(r) << in;
    EXPECT_EQ(r.error().message, "path " + text::quote_escaped(in) +
                                     " must stay inside the plugin folder: no \"..\", absolute paths, or drive prefixes");
  }
  // Paths that are reduced to nothing name the folder itself and get a message of their own.
  for (std::string in : {"", ".", ".//", "./."}) {
    auto r = resolve_data_path(in);
    ASSERT_FALSE(r) << in;
    EXPECT_EQ(r.error().message, "path must name a file inside the plugin folder");
  }
}

TEST_F(PluginTools, DataWithoutAFolderIsAnEmptyAnswerWhateverThePath) {
  fs::create_directories(data_dir() / "plugins/clock");  // the data tools answer for an installed plugin
  const json expected{{"pluginId", "clock"}, {"dir", (data_dir() / "data/clock").string()}, {"exists", false},
                      {"totalBytes", 0}, {"truncatedListing", false}, {"files", json::array()}};
  EXPECT_EQ(ok("plugin_data", json{{"id", "clock"}}), expected);
  // Without a data folder the path is not examined, so even one that leads upwards gets the empty
  // answer and no refusal.
  EXPECT_EQ(ok("plugin_data", json{{"id", "clock"}, {"path", "../other.txt"}}), expected);
}

TEST_F(PluginTools, DataListingSortsByBytesAndCapsAt500) {
  fs::create_directories(data_dir() / "plugins/clock");  // the data tools answer for an installed plugin
  const fs::path dir = data_dir() / "data/clock";
  fs::create_directories(dir);
  // A path of spaces only counts as no path, so this lists the folder. It also shows that an empty
  // folder already gives `exists` true.
  EXPECT_EQ(ok("plugin_data", json{{"id", "clock"}, {"path", "   "}})["exists"], true);
  // 501 files of two bytes make 1002 bytes. The numbers run from 1000 to 1500, all four digits
  // long, so their order as text is also their order as numbers.
  for (int i = 0; i < 501; ++i) write(dir / "many" / (std::to_string(1000 + i) + ".txt"), "ab");
  write(dir / "a.txt", "");
  write(dir / "ab", "");
  write(dir / "a/x", "");
  fs::create_directory_symlink(dir / "many", dir / "link");
  const json r = ok("plugin_data", json{{"id", "clock"}});
  // There are 505 entries, 501 in `many` and four beside it, so five are cut from the listing.
  EXPECT_EQ(r["truncatedListing"], true);
  // Every file counts, the dropped ones and the link's own size too.
  EXPECT_EQ(r["totalBytes"], 1002 + (dir / "many").string().size());
  ASSERT_EQ(r["files"].size(), 500u);
  // Whole paths are compared as bytes: '.' (0x2E) comes before '/' (0x2F), and both before 'b'. A
  // walk that sorted each folder by itself would put these three in another order.
  EXPECT_EQ(r["files"][0]["path"], "a.txt");
  EXPECT_EQ(r["files"][1]["path"], "a/x");
  EXPECT_EQ(r["files"][2]["path"], "ab");
  EXPECT_EQ(r["files"][3]["path"], "link");  // a link is one entry, never entered
  EXPECT_TRUE(r["files"][0].contains("modified"));
}

TEST_F(PluginTools, DataReadsOneFileInsideTheFolderOnly) {
  fs::create_directories(data_dir() / "plugins/clock");  // the data tools answer for an installed plugin
  const fs::path dir = data_dir() / "data/clock";
  write(dir / "notes.txt", "hello");
  write(dir / "cache/feed.bin", std::string("\xff\xfe", 2));
  write(dir / "big.txt", std::string(65537, 'x'));
  write(data_dir() / "outside/secret.txt", "secret");
  fs::create_directory_symlink(data_dir() / "outside", dir / "out");
  fs::create_directory_symlink("cache", dir / "inner");
  // The answer repeats the path as the caller wrote it, not the normalised one, so a caller can
  // match it to its request.
  for (std::string path : {"./notes.txt", "notes.txt", ".\\notes.txt"}) {
    const json r = ok("plugin_data", json{{"id", "clock"}, {"path", path}});
    EXPECT_EQ(r["file"], (json{{"path", path}, {"size", 5}, {"content", "hello"}, {"truncated", false}, {"binary", false}}));
    // With a path, the total is the size of that one file. The 65537 bytes of big.txt beside it
    // are not counted, and the listing stays empty.
    EXPECT_EQ(r["totalBytes"], 5);
    EXPECT_EQ(r["files"], json::array());
  }
  // A link whose target lies inside the data folder is followed. Only one that leads out of it is
  // refused, as `out` is below.
  EXPECT_EQ(ok("plugin_data", json{{"id", "clock"}, {"path", "inner/feed.bin"}})["file"]["binary"], true);
  const json big = ok("plugin_data", json{{"id", "clock"}, {"path", "big.txt"}});
  EXPECT_EQ(big["file"]["truncated"], true);
  EXPECT_EQ(big["totalBytes"], 65537);
  auto out = error("plugin_data", json{{"id", "clock"}, {"path", "out/secret.txt"}});
  EXPECT_EQ(out.code, kInvalidParams);
  EXPECT_EQ(out.message,
            "path \"out/secret.txt\" must stay inside the plugin folder: a link on the way leads out of it");
  // The path is reduced to "cache" for the lookup, but the message quotes what the caller sent.
  EXPECT_EQ(error("plugin_data", json{{"id", "clock"}, {"path", "cache/"}}).message,
            "\"cache/\" is a directory; call without `path` to list it");
  // A file that is not there is the caller's mistake and gives invalid parameters. The pipe
  // further down exists but cannot be read as a file, so it gives an internal error.
  auto missing = error("plugin_data", json{{"id", "clock"}, {"path", "nope.txt"}});
  EXPECT_EQ(missing.code, kInvalidParams);
  EXPECT_TRUE(missing.message.starts_with("cannot read " + (dir / "nope.txt").string() + ": ")) << missing.message;
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  auto pipe = error("plugin_data", json{{"id", "clock"}, {"path", "pipe"}});
  EXPECT_EQ(pipe.code, kInternalError);
  EXPECT_TRUE(pipe.message.starts_with("cannot read " + (dir / "pipe").string() + ": ")) << pipe.message;
}

}  // namespace
}  // namespace plivor::mcp

namespace plivor::mcp {
namespace {

// Reuses the reading fixture with its bare supervisor. folder() only names the plugin's folder and
// does not create it, so the tests also cover writes into a folder that does not exist yet.
class PluginWrite : public PluginTools {
 protected:
  json write_ok(json arguments) { return ok("plugin_write_file", std::move(arguments)); }
  RpcError write_error(json arguments) { return error("plugin_write_file", std::move(arguments)); }
  fs::path folder() const { return data_dir() / "plugins/clock"; }
};

TEST_F(PluginWrite, SiblingsAreStoredWithoutAStart) {
  // The content is one character in two UTF-8 bytes, and `bytesWritten` counts the bytes. The
  // answer gives the path in its reduced form, unlike plugin_data, which repeats it as sent.
  const json first = write_ok({{"id", "clock"}, {"path", "./locales//en.json"}, {"content", "\xc3\xa9"}, {"extra", 1}});
  EXPECT_EQ(first["path"], "locales/en.json");
  EXPECT_EQ(first["bytesWritten"], 2);
  EXPECT_FALSE(first.contains("reload"));
  EXPECT_EQ(first["message"], "wrote " + (folder() / "locales/en.json").string() +
                                  "; sibling stored, no plivor.json in this folder yet \u2014 write the manifest LAST, "
                                  "that write starts the plugin and its reply is the test result");
  std::ifstream in(folder() / "locales/en.json", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "\xc3\xa9");
  // Only plivor.json at the top of the folder is treated as the manifest. In a subfolder it is an
  // ordinary file, and so empty content is accepted here.
  EXPECT_EQ(write_ok({{"id", "clock"}, {"path", "sub/plivor.json"}, {"content", ""}})["bytesWritten"], 0);
}

TEST_F(PluginWrite, ManifestRefusalsWriteNothing) {
  const std::string target = (folder() / "plivor.json").string();
  // The path is reduced before it is compared with the manifest's name, so the leading "./" does
  // not get round the manifest check.
  auto bad = write_error({{"id", "clock"}, {"path", "./plivor.json"}, {"content", "{"}});
  EXPECT_EQ(bad.code, kInvalidParams);
  EXPECT_TRUE(bad.message.starts_with(target + " is not a valid manifest: ")) << bad.message;
  // Bytes the folder reader would refuse are refused here in its words.
  EXPECT_EQ(write_error({{"id", "clock"}, {"path", "plivor.json"}, {"content", std::string(1048577, ' ')}}).message,
            "cannot read " + target + ": larger than the 1 MiB limit");
  // This manifest is well formed, so the next two refusals come from comparing it with the folder:
  // first its id, then its entry file.
  json m{{"id", "clock"}, {"name", "C"}, {"version", "1"}, {"protocolVersion", 1}, {"runtime", "python"},
         {"entry", "plugin.py"}, {"tiles", {{{"id", "face"}, {"name", "f"}}}}};
  // The folder clock2 has no plugin.py either, yet the id is what gets reported, so the id check
  // runs before the one for the entry file.
  EXPECT_EQ(write_error({{"id", "clock2"}, {"path", "plivor.json"}, {"content", m.dump()}}).message,
            "manifest id \"clock\" does not match the plugin folder \"clock2\" \u2014 the folder name IS the plugin id; use "
            "the same value for both");
  EXPECT_EQ(write_error({{"id", "clock"}, {"path", "plivor.json"}, {"content", m.dump()}}).message,
            "plivor.json was NOT written: entry file \"plugin.py\" does not exist in the plugin folder \u2014 write it with "
            "plugin_write_file(path=\"plugin.py\") first, then plivor.json LAST");
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(PluginWrite, PathsStayInsideTheFolder) {
  fs::create_directories(data_dir() / "outside");
  fs::create_directories(folder());
  fs::create_directory_symlink(data_dir() / "outside", folder() / "out");
  // The target of this link does not exist yet. Opening the link for writing would create it
  // outside the plugin's folder, so a missing target is no reason to let the path through.
  fs::create_symlink(data_dir() / "outside/target.txt", folder() / "leak.txt");
  for (std::string path : {"../x", "/x", "out/x.txt", "out/deeper/x.txt", "leak.txt"}) {
    auto e = write_error({{"id", "clock"}, {"path", path}, {"content", "x"}});
    EXPECT_EQ(e.code, kInvalidParams) << path;
    EXPECT_TRUE(e.message.starts_with("path \"" + path + "\" must stay inside the plugin folder: ")) << e.message;
  }
  // An empty folder shows that no file was written through either link, and also that "deeper" was
  // not created before its path was refused.
  EXPECT_TRUE(fs::is_empty(data_dir() / "outside"));
  // The path is valid, but a file cannot take the place of a directory, so the write fails at its
  // last step and is reported as an internal error.
  fs::create_directories(folder() / "taken");
  auto folder_target = write_error({{"id", "clock"}, {"path", "taken"}, {"content", "x"}});
  EXPECT_EQ(folder_target.code, kInternalError);
  EXPECT_TRUE(folder_target.message.starts_with("cannot replace " + (folder() / "taken").string() + ": "))
      << folder_target.message;
  // The failed write must not leave a temporary file behind, which would show as a name beginning
  // with ".taken".
  for (const auto& entry : fs::directory_iterator(folder())) EXPECT_FALSE(entry.path().filename().string().starts_with(".taken"));
}

// The system reads a path up to its first NUL, and a plugin folder that is a link leads out of
// the plugins folder: both are refused before anything is read or written.
TEST_F(PluginWrite, NulBytesAndLinkedFoldersAreRefused) {
  // The length has to be given, or the string would end at its NUL: 11 characters, the zero byte
  // and 4 more make 16. A system call would see only "plivor.json".
  const std::string nul_path("plivor.json\0.txt", 16);
  auto nul = write_error({{"id", "clock"}, {"path", nul_path}, {"content", "{"}});
  EXPECT_EQ(nul.code, kInvalidParams);
  EXPECT_EQ(nul.message, "path \"plivor.json\\0.txt\" must not contain a NUL character");
  EXPECT_FALSE(fs::exists(folder() / "plivor.json"));

  const fs::path elsewhere = data_dir() / "elsewhere";
  fs::create_directories(elsewhere);
  write(elsewhere / "plugin.py", "print('x')\n");
  fs::create_directories(data_dir() / "plugins");
  // The link takes the place of the plugin's whole folder, so the check has to cover the folder
  // itself and not just the components below it.
  fs::create_directory_symlink(elsewhere, folder());
  fs::create_directories(data_dir() / "data");
  fs::create_directory_symlink(elsewhere, data_dir() / "data/clock");
  const std::string refused = "folder " + folder().string() +
                              " is a symbolic link; the plugin tools never follow a link out of a plugin's folders, "
                              "nothing was read or written";
  // A new file, one that exists behind the link and one in a new subfolder have to fail with the
  // same words, so the answer does not tell what lies behind the link.
  for (const auto& path : {"notes.txt", "plugin.py", "sub/new.txt"}) {
    auto linked = write_error({{"id", "clock"}, {"path", path}, {"content", "written"}});
    EXPECT_EQ(linked.code, kInvalidParams) << path;
    EXPECT_EQ(linked.message, refused) << path;
  }
  EXPECT_EQ(error("plugin_read", json{{"id", "clock"}}).message, refused);
  // The plugin folder is a link here as well, but plugin_data names the data folder's link, the
  // one it would have read through.
  const std::string data_refused = "folder " + (data_dir() / "data/clock").string() +
                                   " is a symbolic link; the plugin tools never follow a link out of a plugin's "
                                   "folders, nothing was read or written";
  EXPECT_EQ(error("plugin_data", json{{"id", "clock"}}).message, data_refused);
  EXPECT_EQ(error("plugin_data", json{{"id", "clock"}, {"path", "plugin.py"}}).message, data_refused);
  // The folder behind both links must still hold its one file, with its old bytes, although
  // "plugin.py" was among the paths written to.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(elsewhere)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"plugin.py"});
  std::ifstream in(elsewhere / "plugin.py");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "print('x')\n");
}

}  // namespace
}  // namespace plivor::mcp
