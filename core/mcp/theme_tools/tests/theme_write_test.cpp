// theme_write through its route on a real configuration owner and the real theme store: every
// check in its order, the file it leaves and the texts it answers.
#include <string>

#include <gtest/gtest.h>

#include "core/mcp/tests/tool_server_fixture.hpp"

namespace plivor::mcp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::write_file;

// theme_write appends this only when the theme file did not exist before the call. The leading
// space belongs to the text, as it follows directly on the activation sentence.
constexpr const char* kHint = " After final verification, follow plugin_guide(section=\"publishing\").offer.";

class ThemeWrite : public testing::ToolServerTest {
 protected:
  fs::path file(const std::string& name) const { return data_dir() / "themes" / (name + ".json"); }
  // The opening shared by every success message. It counts tokens only; a test that also sends
  // settings appends the settings part itself.
  std::string wrote(const std::string& name, std::size_t tokens) const {
    return "wrote " + file(name).string() + " with " + std::to_string(tokens) + " token(s)";
  }
};

std::string repeated(const std::string& unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

// The cases follow the order of the checks: name, compiled-in name, tokens, settings, meta.
// Several carry a second mistake further on, such as "a_b" with the number 5 as tokens, so the
// message also proves which check came first.
TEST_F(ThemeWrite, RefusalsComeInStepOrderAndWriteNothing) {
  // Kept in a named string because the table stores bare pointers to its text, which must stay
  // valid until the loop is done.
  const std::string not_an_object = "`tokens` must be a JSON object mapping CSS custom-property names to string values";
  // In these braces a list whose elements are all pairs starting with a string becomes a JSON
  // object, which is why arrays and empty objects are spelled out with json::array() and
  // json::object().
  const struct {
    json arguments;
    const char* message;
  } cases[] = {
      {{{"name", "Ocean"}, {"tokens", json::object()}}, "theme name \"Ocean\" must be non-empty and contain only [a-z0-9-]"},
      {{{"name", ""}, {"tokens", json::object()}}, "theme name \"\" must be non-empty and contain only [a-z0-9-]"},
      {{{"name", "a_b"}, {"tokens", 5}}, "theme name \"a_b\" must be non-empty and contain only [a-z0-9-]"},
      {{{"name", "paper"}, {"tokens", "nonsense"}},
       "\"paper\" is a compiled-in theme and read-only; to vary it, write your tokens under a NEW name (it inherits bundled "
       "default) or patch this bundled base with a same-named drop-in file edited by hand"},
      {{{"name", "t"}, {"tokens", R"({"--pv-accent": "red"})"}}, "`tokens` arrived as a JSON-encoded string; pass a real JSON object"},
      {{{"name", "t"}, {"tokens", "not json"}}, not_an_object.c_str()},
      {{{"name", "t"}, {"tokens", "[1]"}}, not_an_object.c_str()},
      {{{"name", "t"}, {"tokens", json::array()}}, not_an_object.c_str()},
      {{{"name", "t"}, {"tokens", nullptr}}, not_an_object.c_str()},
      {{{"name", "t"}, {"tokens", true}}, not_an_object.c_str()},
      // The entry that sorts first decides; the number under "--b" is never looked at.
      {{{"name", "t"}, {"tokens", {{"--b", 1}, {"--a", "red; color: blue"}}}},
       "invalid token \"--a\": not a simple CSS value (no control characters, `;`, `{`, `}`, or url() other than "
       "data:/https:)"},
      {{{"name", "t"}, {"tokens", {{"--b", 1}, {"--c", "x"}}}}, "token \"--b\" must have a string value"},
      {{{"name", "t"}, {"tokens", {{"color", "red"}}}},
       "invalid token \"color\": not a CSS custom-property name (expected `--` followed by [A-Za-z0-9_-])"},
      {{{"name", "t"}, {"tokens", json::object()}, {"settings", R"({"layout.width": "auto"})"}},
       "`settings` arrived as a JSON-encoded string; pass a real JSON object"},
      {{{"name", "t"}, {"tokens", json::object()}, {"settings", json::array()}},
       "`settings` must be a JSON object mapping dotted config paths to values"},
      {{{"name", "t"}, {"tokens", json::object()}, {"meta", {{"name", ""}}}},
       "invalid theme meta: meta.name must be a plain string of 1-200 characters"},
      {{{"name", "t"}, {"tokens", json::object()}, {"meta", {{"name", repeated("\u00e9", 201)}, {"author", 3}}}},
       "invalid theme meta: meta.name must be a plain string of 1-200 characters; meta.author must be a plain string of "
       "1-200 characters"},
      {{{"name", "t"}, {"tokens", json::object()}, {"meta", "x"}}, "invalid theme meta: \"meta\" must be a JSON object of string fields"},
  };
  for (const auto& c : cases) {
    const RpcError e = error("theme_write", c.arguments);
    // Every refusal in the table shares one code, so the dumped arguments are what identifies a
    // failing case.
    EXPECT_EQ(e.code, kInvalidParams) << c.arguments.dump();
    EXPECT_EQ(e.message, c.message) << c.arguments.dump();
  }
  // Checks the folder and not just a file: a refused call must not even create the themes
  // directory.
  EXPECT_FALSE(fs::exists(data_dir() / "themes"));
}

// "theme" is passed first but "layout.monitor" is reported first, so the order comes from the
// paths and not from the caller. Both appear in one message, whereas a bad token stops at the
// first one found.
TEST_F(ThemeWrite, TwoRefusedSettingsAreReportedTogetherInPathOrder) {
  const RpcError e =
      error("theme_write", json{{"name", "t"}, {"tokens", json::object()}, {"settings", {{"theme", "x"}, {"layout.monitor", "a"}}}});
  EXPECT_EQ(e.code, kInvalidParams);
  // Only the fixed start and the separator are compared; the reason given for each setting is left
  // open.
  EXPECT_TRUE(e.message.starts_with("invalid theme settings: theme setting \"layout.monitor\" ")) << e.message;
  EXPECT_NE(e.message.find("; theme setting \"theme\" "), std::string::npos) << e.message;
  EXPECT_FALSE(fs::exists(file("t")));
}

// Covers missing tokens, a missing name and a name of the wrong type. Tokens of the wrong type are
// not among them, since they decode as any JSON value and get the tool's own message.
TEST_F(ThemeWrite, ArgumentsThatDoNotDecodeAreTheDecoderError) {
  for (const json& arguments : {json{{"name", "t"}}, json{{"tokens", json::object()}}, json{{"name", 1}, {"tokens", json::object()}}}) {
    const RpcError e = error("theme_write", arguments);
    EXPECT_EQ(e.code, kInvalidParams);
    EXPECT_TRUE(e.message.starts_with("failed to deserialize parameters: ")) << e.message;
  }
}

TEST_F(ThemeWrite, ANewThemeGetsTheHintAndAReplacedOneDoesNot) {
  // A null settings or meta counts as not given, while null tokens are refused in the table above.
  EXPECT_EQ(message("theme_write", json{{"name", "empty"}, {"tokens", json::object()}, {"settings", nullptr}, {"meta", nullptr}}),
            wrote("empty", 0) + "; activate it via settings_set(\"theme\", \"empty\")" + kHint);
  // An empty theme is written as a bare object, with no empty "settings" or "meta" member left in
  // it.
  EXPECT_EQ(read_file(file("empty")), "{}\n");

  // The name has exactly 200 two-byte characters, the longest accepted; the refusal table tries
  // 201.
  const json args{{"name", "ocean"},
                  {"tokens", {{"--pv-accent", "#0af"}, {"--my-glow", "2px"}}},
                  {"settings", {{"layout.width", "auto"}}},
                  {"meta", {{"name", repeated("\u00e9", 200)}, {"author", "me"}}},
                  {"ignored", 1}};
  EXPECT_EQ(message("theme_write", args),
            wrote("ocean", 2) + " and 1 activation setting(s) (applied one-shot on every activation); activate it via "
                                "settings_set(\"theme\", \"ocean\")" + kHint);
  // The same arguments again: the file now exists, so the hint is the only part of the answer that
  // disappears.
  EXPECT_EQ(message("theme_write", args),
            wrote("ocean", 2) + " and 1 activation setting(s) (applied one-shot on every activation); activate it via "
                                "settings_set(\"theme\", \"ocean\")");
  // Tokens lie at the top level of the stored document, beside the "settings" and "meta" members.
  const json stored = json::parse(read_file(file("ocean")));
  EXPECT_EQ(stored["--pv-accent"], "#0af");
  EXPECT_EQ(stored["settings"], (json{{"layout.width", "auto"}}));
  EXPECT_EQ(stored["meta"], (json{{"name", repeated("\u00e9", 200)}, {"author", "me"}}));
  // An unknown argument is accepted without an error, but it must not reach the file.
  EXPECT_FALSE(stored.contains("ignored"));
}

// Writing the active theme changes its file only; the answer tells the caller to switch away and
// back.
TEST_F(ThemeWrite, TheActiveThemeGetsTheActiveTextAndTheConfigurationStaysAsItWas) {
  start(R"({"theme": "mine"})");
  // The configured name is kept although no file for "mine" exists yet. The rest of the test needs
  // this, so it stops here otherwise.
  ASSERT_EQ(config_->current_config().theme, "mine");
  // The raw text is kept, so even a rewrite that only changed the formatting would show.
  const std::string before = read_file(data_dir() / "config.json");
  const std::string active =
      "; this is the ACTIVE theme \u2014 explicitly switch to another theme and back to apply both its tokens and "
      "activation settings (e.g. settings_set(\"theme\", \"default\") and back)";
  const json args{{"name", "mine"}, {"tokens", {{"--pv-accent", "#123"}}}};
  // The hint depends on the file and not on whether the theme is active: the first write of "mine"
  // gets it, the second does not.
  EXPECT_EQ(message("theme_write", args), wrote("mine", 1) + active + kHint);
  EXPECT_EQ(message("theme_write", args), wrote("mine", 1) + active);
  EXPECT_EQ(read_file(data_dir() / "config.json"), before);
  EXPECT_EQ(config_->current_config().theme, "mine");
}

TEST_F(ThemeWrite, AFailedWriteIsAnInternalErrorAndLeavesNoFile) {
  // A regular file occupies the folder's path, so creating the directory fails whatever rights the
  // test runs with.
  write_file(data_dir() / "themes", "a file where the folder should be");
  const RpcError e = error("theme_write", json{{"name", "t"}, {"tokens", json::object()}});
  // The arguments were valid and the disk failed, hence the internal code rather than invalid
  // parameters.
  EXPECT_EQ(e.code, kInternalError);
  EXPECT_TRUE(e.message.starts_with("cannot create theme directory " + (data_dir() / "themes").string() + ": ")) << e.message;
}

}  // namespace
}  // namespace plivor::mcp
