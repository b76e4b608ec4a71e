/*
 * Tests the reply of a file dialog, first as a one-shot message and then as the answer of the
 * choose_settings_file command. The fixture binds the command to a lambda in place of a dialog:
 * the request lands in `shown`, and the callback gets `choice` or is dropped unrun. A test sets
 * `choice`, calls through the dispatcher, then compares the JSON answer with the request the
 * dialog saw. Arguments that do not decode must be refused before a dialog opens, which `shown`
 * proves by staying empty.
 */
#include "app/commands/files.hpp"

#include <gtest/gtest.h>

#include "app/commands/tests/call_now.hpp"
#include "core/logging/capture.hpp"

namespace plivor::app::commands {
namespace {

// Three outcomes share one log capture: a path, a cancel, and a receiver that is already gone.
// Only the last may leave a log line.
TEST(ReplyFileDialog, HandsTheChoiceOverOnceOrDropsItQuietly) {
  logging::ScopedCapture capture;
  {
    auto [tx, rx] = FileDialogChannel::create();
    reply_file_dialog(std::move(tx), std::filesystem::path("/home/me/mine.json"));
    auto got = rx.try_recv();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, FileDialogResult(std::filesystem::path("/home/me/mine.json")));
    // The value moves out with the first read, so a second read reports Taken.
    EXPECT_EQ(rx.try_recv().error(), runtime::OneShotError::Taken);
  }
  {
    auto [tx, rx] = FileDialogChannel::create();
    reply_file_dialog(std::move(tx), std::nullopt);  // cancelled
    auto got = rx.try_recv();
    ASSERT_TRUE(got);
    // A cancel is a delivered message holding no path. The channel result is set and the value
    // inside is empty, which keeps it apart from a closed channel.
    EXPECT_EQ(*got, FileDialogResult());
  }
  // Checked before the third case runs, so a line logged by either delivered reply would be found
  // here.
  EXPECT_TRUE(capture.find(files_target, "file dialog caller closed").empty());
  {
    auto [tx, rx] = FileDialogChannel::create();
    { auto gone = std::move(rx); }  // the waiting command was dropped
    reply_file_dialog(std::move(tx), std::filesystem::path("/x.json"));
  }
  // The send has nobody to reach. That costs one debug line without fields, so the chosen path
  // does not show up as a field.
  const auto closed = capture.find(files_target, "file dialog caller closed");
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].level, logging::Level::debug);
  EXPECT_TRUE(closed[0].fields.empty());
}

// The command over a scripted dialog: what it was asked to show, and what it answers.
struct ChooseSettingsFile : ::testing::Test {
  std::vector<host::FileDialogRequest> shown;
  std::optional<FileDialogResult> choice;  // none: the dialog drops its callback unrun
  Dispatcher dispatcher{{}};
  host::StateRegistry state;

  ChooseSettingsFile() {
    // The lambda holds the fixture's pointer, so a test can change `choice` between calls without
    // binding again. When `choice` is empty, `done` is destroyed unrun on return, and the command
    // sees its channel close.
    bind_file_commands(dispatcher, [this](host::FileDialogRequest request, host::FileDialogDone done) {
      shown.push_back(std::move(request));
      if (choice) done(*choice);
    });
  }
  CommandResult call(nlohmann::json args) {
    return testing::call_now(dispatcher, state, "settings", "choose_settings_file", std::move(args));
  }
};

// A save adds the extension only when the last path component has none: "/t/my theme" becomes
// "/t/my theme.json", while "/t/my theme.backup" stays. The dot in "/t.d/copy" belongs to the
// folder, so ".json" is still added. An open dialog's path gets no extension.
TEST_F(ChooseSettingsFile, EachPurposeOpensItsDialogAndAnswersThePath) {
  struct Case {
    nlohmann::json args;
    std::string chosen;
    std::string answer;
    host::FileDialogMode mode;
    std::string filter, extension, proposed;
  };
  using M = host::FileDialogMode;
  // A purpose may be a plain string or a map with one key and a null value, as in the pluginZip
  // row. The byte 0xff is not valid UTF-8, so the answer carries U+FFFD (EF BF BD) in its place.
  const Case cases[] = {
      {{{"purpose", "themeSave"}, {"suggested", "Dusk.json"}}, "/t/my theme", "/t/my theme.json", M::save, "plivor Theme",
       "json", "Dusk.json"},
      {{{"purpose", "themeSave"}}, "/t/my theme.backup", "/t/my theme.backup", M::save, "plivor Theme", "json", ""},
      {{{"purpose", "themeSave"}, {"suggested", nullptr}}, "/t.d/copy", "/t.d/copy.json", M::save, "plivor Theme", "json", ""},
      {{{"purpose", "themeImport"}}, "/t/theme", "/t/theme", M::open, "plivor Theme", "json", ""},
      {{{"purpose", "themeImport"}, {"suggested", "a.json"}}, "/t/x.txt", "/t/x.txt", M::open, "plivor Theme", "json",
       "a.json"},
      {{{"purpose", {{"pluginZip", nullptr}}}}, "/z/plugin", "/z/plugin", M::open, "Plugin ZIP", "zip", ""},
      {{{"purpose", "themeImport"}}, "/t/\xff.json", "/t/\xEF\xBF\xBD.json", M::open, "plivor Theme", "json", ""},
      // A file or folder to pin: any file, no filter, no extension added.
      {{{"purpose", "shortcutFile"}}, "/home/u/notes", "/home/u/notes", M::open, "", "", ""},
      {{{"purpose", "shortcutFolder"}}, "/home/u/Projects", "/home/u/Projects", M::folder, "", "", ""},
  };
  for (const auto& c : cases) {
    // Emptied for each row, so that the size check below counts this call's dialogs alone.
    shown.clear();
    choice = FileDialogResult(std::filesystem::path(c.chosen));
    auto answer = call(c.args);
    ASSERT_TRUE(answer) << c.args.dump() << ": " << answer.error();
    EXPECT_EQ(*answer, nlohmann::ordered_json(c.answer)) << c.args.dump();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].mode, c.mode) << c.args.dump();
    EXPECT_EQ(shown[0].filter_name, c.filter);
    EXPECT_EQ(shown[0].extension, c.extension);
    EXPECT_EQ(shown[0].proposed_name, c.proposed);
    // The owner is the label of the calling window, which the fixture fixes as "settings".
    EXPECT_EQ(shown[0].owner, std::optional<std::string>("settings"));
  }
}

TEST_F(ChooseSettingsFile, CancelIsNullAndALostDialogIsChannelClosed) {
  for (const char* purpose : {"themeImport", "themeSave", "pluginZip"}) {
    // Set but empty: the dialog answers, and its answer is a cancel.
    choice = FileDialogResult();
    auto answer = call({{"purpose", purpose}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer->is_null()) << purpose;
  }
  // With no choice at all the callback is dropped, and the command must fail instead of reporting
  // a cancel.
  choice.reset();
  auto answer = call({{"purpose", "pluginZip"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "channel closed");
}

// Variant names are case sensitive, and a map must hold one key with a null value. Each refusal
// names the argument and the command before the reason.
TEST_F(ChooseSettingsFile, ABadPurposeOpensNoDialog) {
  const std::string prefix = "invalid args `purpose` for command `choose_settings_file`: ";
  const std::pair<nlohmann::json, std::string> cases[] = {
      {"x", "unknown variant `x`, expected one of `themeImport`, `themeSave`, `pluginZip`, `shortcutFile`, `shortcutFolder`"},
      {"ThemeSave", "unknown variant `ThemeSave`, expected one of `themeImport`, `themeSave`, `pluginZip`, `shortcutFile`, `shortcutFolder`"},
      {3, "invalid type: integer `3`, expected string or map"},
      {nlohmann::json::array({"themeSave"}), "invalid type: sequence, expected string or map"},
      {nlohmann::json::object(), "invalid length 0, expected map with a single key"},
      {{{"themeSave", nullptr}, {"pluginZip", nullptr}}, "invalid length 2, expected map with a single key"},
      {{{"themeSave", true}}, "invalid type: boolean `true`, expected unit"},
      {{{"zip", nullptr}}, "unknown variant `zip`, expected one of `themeImport`, `themeSave`, `pluginZip`, `shortcutFile`, `shortcutFolder`"},
  };
  for (const auto& [purpose, why] : cases) {
    auto answer = call({{"purpose", purpose}});
    ASSERT_FALSE(answer) << purpose.dump();
    EXPECT_EQ(answer.error(), prefix + why);
  }
  auto suggested = call({{"purpose", "themeSave"}, {"suggested", 5}});
  ASSERT_FALSE(suggested);
  EXPECT_TRUE(suggested.error().starts_with("invalid args `suggested`")) << suggested.error();
  // Covers the whole test, since `shown` is not cleared between the cases.
  EXPECT_TRUE(shown.empty());
}

}  // namespace
}  // namespace plivor::app::commands
