/*
 * Runs the commands that save, copy and delete themes and checks what they leave in the drop-in
 * file, the configuration and the stream of configuration changes. A typical test drains the
 * change receiver, makes one call and then looks at all three. Failures come from outside the
 * commands: a folder in place of config.json makes the configuration save fail, while a step hook
 * or a replaced file writer slips a change in between two steps. Many expected error texts come
 * from ThemeIoError or from a real failed save, so they follow the wording used there.
 */
#include "app/commands/theme_save.hpp"

#include <gtest/gtest.h>

#include <set>

#include "app/commands/tests/theme_commands_fixture.hpp"
#include "core/files/atomic_write.hpp"
#include "core/store/client/store_client.hpp"
#include "core/theme_store/theme_file_store.hpp"

namespace plivor::app::commands {
namespace {

namespace fs = std::filesystem;
using themes::testing::file_text;
using themes::testing::put_file;

// The fixture the step hooks reach; hooks are plain function pointers.
struct ThemeSave;
// A lambda turns into a function pointer only if it captures nothing, so the hooks find the
// running test through this pointer. The constructor sets it and the destructor clears it, which
// allows for one fixture at a time.
ThemeSave* current = nullptr;

struct ThemeSave : testing::ThemeCommands {
  // Subscribed while the fixture is built, so the changes a test makes to prepare itself are
  // queued here too.
  config::ConfigChannel::Receiver changes = app->config->subscribe();

  ThemeSave() { current = this; }
  // The hook and the writer are set through free functions and would outlive the test. A hook left
  // in place could run in a later test.
  ~ThemeSave() override {
    detail::set_theme_step_hook(nullptr);
    themes::detail::set_theme_file_writer(nullptr);
    current = nullptr;
  }
  // config.json becomes a folder that is not empty, so the next save's rename fails.
  void break_config() {
    // Calling this twice without mend_config in between throws, because fs::remove refuses a
    // folder that is not empty. A missing file is no error for it.
    const fs::path file = app->data_dir / "config.json";
    fs::remove(file);
    put_file(file / "keep", "x");
  }
  void mend_config() { fs::remove_all(app->data_dir / "config.json"); }
  // The text of a failed configuration save, taken from a change that differs.
  std::string config_failure() {
    // Works only after break_config. On a healthy configuration the language would really become
    // de, the expectation below would fail and the returned text would be empty.
    auto failed = config::update_config_value(*app->config, app->data_dir, "language", "de");
    EXPECT_FALSE(failed.has_value());
    return failed ? std::string() : failed.error();
  }
  // Counting also drains the queue, so a bare call serves as a reset and the next call counts only
  // what came after it.
  std::size_t published() {
    std::size_t n = 0;
    while (changes.try_recv()) ++n;
    return n;
  }
  CommandResult save(std::string name, bool overwrite) {
    return call("save_custom_theme", {{"name", std::move(name)}, {"overwrite", overwrite}});
  }
};

// The accent override moves into the saved file, so the configuration ends with no tokens, while
// the position stays top in both. The new theme name and the emptied tokens arrive together as one
// change.
TEST_F(ThemeSave, SaveCapturesTheLookAndActivatesIt) {
  set("appearance.tokens.--pv-accent", "#abcdef");
  set("layout.position", "top");
  published();
  auto saved = save("mine", false);
  // A trailing star marks the active theme: default still comes first but without it, and mine*
  // appears once.
  EXPECT_EQ(names(saved)[0], "default");
  EXPECT_TRUE(std::ranges::count(names(saved), "mine*") == 1) << saved->dump();
  EXPECT_EQ(theme(), "mine");
  EXPECT_TRUE(app->current_config().appearance.tokens.empty());
  EXPECT_EQ(app->current_config().layout.position, config::BarPosition::top);
  EXPECT_EQ(published(), 1u);

  const auto doc = nlohmann::json::parse(file_text(dropin("mine")));
  EXPECT_EQ(doc.at("--pv-accent"), "#abcdef");
  const auto& settings = doc.at("settings");
  EXPECT_EQ(settings.at("layout.position"), "top");
  const std::set<std::string> captured = {
      "zOrder", "layout.position", "layout.variant", "layout.dividerRatio", "layout.primaryZone", "layout.width",
      "layout.maxWidth", "layout.margin", "layout.behavior", "layout.yieldToFullscreen", "appearance.barChrome",
      "appearance.tileChrome", "appearance.shortcutAlign", "appearance.pluginAlign", "appearance.pluginAccent",
      "effects.hoverMagnify.enabled", "effects.hoverMagnify.scale", "effects.hoverMagnify.neighbors",
      "effects.hoverPeek.enabled", "effects.hoverPeek.delayMs", "popups.position", "shortcuts.labels",
      "shortcuts.iconSize", "shortcuts.labelSize"};
  // The check goes one way: a path in the file that is not listed above fails, a listed path that
  // the file lacks does not.
  for (const auto& [path, value] : settings.items()) EXPECT_TRUE(captured.contains(path)) << path;
  EXPECT_FALSE(doc.contains("meta"));
  EXPECT_TRUE(events->empty());  // the change listener announces a switch; the refresh only a same-name save
}

// The first save over mine changes neither the theme name nor any token, so no configuration
// change is published and the event is sent directly. The second one has an override to move into
// the file and clear, which publishes one change, and it adds a second event.
TEST_F(ThemeSave, ResavingTheActiveThemeRefreshesWithoutAConfigWrite) {
  ASSERT_TRUE(save("mine", false).has_value());
  published();
  ASSERT_TRUE(save("mine", true).has_value());
  EXPECT_EQ(published(), 0u);
  EXPECT_EQ(*events, std::vector<std::string>{"theme-changed mine"});

  set("appearance.tokens.--pv-accent", "#010203");
  published();
  ASSERT_TRUE(save("mine", true).has_value());
  EXPECT_EQ(published(), 1u);
  EXPECT_EQ(nlohmann::json::parse(file_text(dropin("mine"))).at("--pv-accent"), "#010203");
  EXPECT_EQ(events->size(), 2u);
}

TEST_F(ThemeSave, RefusedNamesChangeNothing) {
  ASSERT_TRUE(save("mine", false).has_value());
  const std::string bytes = file_text(dropin("mine"));
  set("theme", "default");
  // The bundled name is refused although overwrite is true, the existing one because it is false,
  // and the last for its form. The theme was set to default before, so a refused save that still
  // activated mine would show.
  EXPECT_EQ(error_of(save("paper", true)), themes::ThemeIoError::bundled_read_only("paper").text());
  EXPECT_EQ(error_of(save("mine", false)), themes::ThemeIoError::exists("mine").text());
  EXPECT_EQ(error_of(save("Bad Name", false)), themes::ThemeIoError::invalid_name("Bad Name").text());
  EXPECT_EQ(file_text(dropin("mine")), bytes);
  EXPECT_EQ(theme(), "default");
}

// The theme file is written before the configuration is committed, so a failed commit has a file
// to take back. There was none of that name before, hence it is removed.
TEST_F(ThemeSave, FailedCommitRemovesANewFile) {
  break_config();
  const std::string failed = config_failure();
  EXPECT_EQ(error_of(save("fresh", false)), failed);
  EXPECT_FALSE(fs::exists(dropin("fresh")));
  EXPECT_EQ(theme(), "default");
}

TEST_F(ThemeSave, FailedCommitPutsAnOverwrittenDropinBack) {
  const std::string old = "{\n  \"--pv-accent\": \"#000001\"\n}\n";
  put_file(dropin("old"), old);
  break_config();
  const std::string failed = config_failure();
  EXPECT_EQ(error_of(save("old", true)), failed);
  // Raw text is compared, so restoring equal JSON in another layout would not be enough.
  EXPECT_EQ(file_text(dropin("old")), old);
}

// Writes one newline more than it was given. The file on disk then differs from the bytes the
// command meant to write, as if another program had edited it before the rollback.
std::expected<void, files::WriteError> write_with_a_change(const fs::path& path, std::string_view bytes) {
  return files::write_atomic(path, std::string(bytes) + "\n");
}

TEST_F(ThemeSave, FailedCommitKeepsAFileThatChangedMeanwhile) {
  break_config();
  const std::string failed = config_failure();
  themes::detail::set_theme_file_writer(write_with_a_change);
  EXPECT_EQ(error_of(save("fresh", false)), failed + "; the theme file changed concurrently, so its newer contents were kept");
  EXPECT_TRUE(fs::exists(dropin("fresh")));
}

TEST_F(ThemeSave, FailedCommitKeepsAFileActivatedMeanwhile) {
  break_config();
  const std::string failed = config_failure();
  // Runs between the failed commit and the removal of the file. The configuration is mended first
  // so that the switch to fresh can be saved; removing the file after that would leave the active
  // theme without one.
  detail::set_theme_step_hook([](std::string_view step) {
    if (step != "commit failed") return;
    current->mend_config();
    current->set("theme", "fresh");
  });
  EXPECT_EQ(error_of(save("fresh", false)), failed + "; the theme was activated concurrently, so its file was kept");
  EXPECT_TRUE(fs::exists(dropin("fresh")));
  EXPECT_EQ(theme(), "fresh");
}

TEST_F(ThemeSave, SaveThemeCopyChecksTheTargetFirstAndReportsTheCopy) {
  EXPECT_EQ(error_of(call("save_theme_copy", {{"name", "mine"}, {"overwrite", false}, {"path", "/tmp/mine.txt"}})),
            "Choose an absolute filename ending in .json");
  // No drop-in was made, so the path is checked before the theme is saved.
  EXPECT_FALSE(fs::exists(dropin("mine")));

  const fs::path target = home.path() / "copy.json";
  auto copied = call("save_theme_copy", {{"name", "mine"}, {"overwrite", false}, {"path", target.string()}});
  ASSERT_TRUE(copied.has_value()) << copied.error();
  // With sorted keys document would come first, so this also shows that the answer keeps its own
  // order.
  EXPECT_EQ(std::string(copied->begin().key()), "themes");
  EXPECT_EQ(copied->at("document"), file_text(dropin("mine")));
  EXPECT_EQ(file_text(target), file_text(dropin("mine")));
  EXPECT_EQ(copied->at("path"), target.string());
  EXPECT_TRUE(copied->at("fileError").is_null());

  // A plain file where a folder is needed gives ENOTDIR. The theme is saved and active by then, so
  // the command still succeeds and reports the failed copy in fileError.
  put_file(home.path() / "file", "x");
  const fs::path blocked = home.path() / "file" / "copy.json";
  auto kept = call("save_theme_copy", {{"name", "other"}, {"overwrite", false}, {"path", blocked.string()}});
  ASSERT_TRUE(kept.has_value()) << kept.error();
  EXPECT_EQ(kept->at("fileError"), "cannot save theme copy; choose a writable location and retry " + blocked.string() +
                                       ": " + std::error_code(ENOTDIR, std::system_category()).message());
  EXPECT_EQ(theme(), "other");
}

TEST_F(ThemeSave, DeletingTheActiveDropinFallsBackToDefault) {
  ASSERT_TRUE(save("mine", false).has_value());
  auto left = call("delete_theme", {{"name", "mine"}});
  EXPECT_EQ(names(left)[0], "default*");
  EXPECT_EQ(theme(), "default");
  EXPECT_FALSE(fs::exists(dropin("mine")));
  // Drops the changes made by the save and the fall back, so the count below belongs to the second
  // delete alone.
  published();
  EXPECT_EQ(error_of(call("delete_theme", {{"name", "mine"}})), "no drop-in theme \"mine\"");
  EXPECT_EQ(published(), 0u);
}

TEST_F(ThemeSave, DeletingAnInactiveDropinWritesNoConfigAndTellsTheStore) {
  app->store = std::make_shared<store::StoreClient>();
  auto store_changes = store::subscribe_store_changes(*app->store);
  ASSERT_TRUE(save("mine", false).has_value());
  set("theme", "paper");
  published();
  EXPECT_EQ(names(call("delete_theme", {{"name", "mine"}}))[1], "paper*");
  EXPECT_FALSE(fs::exists(dropin("mine")));
  EXPECT_EQ(published(), 0u);
  // The subscription also spans the save, so a removal as the first message means the save put no
  // other kind ahead of it.
  auto sent = store_changes.try_recv();
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(sent->reason, store::StoreChangeReason::remove);
  // A failed delete sends nothing.
  EXPECT_EQ(error_of(call("delete_theme", {{"name", "mine"}})), "no drop-in theme \"mine\"");
  EXPECT_FALSE(store_changes.try_recv().has_value());
}

// The command falls back to default before it learns that the file cannot be deleted, so after the
// refusal it has to set the old name again.
TEST_F(ThemeSave, DeletingAnActiveBuiltinSwitchesBack) {
  set("theme", "paper");
  published();
  EXPECT_EQ(error_of(call("delete_theme", {{"name", "paper"}})), themes::ThemeIoError::bundled_read_only("paper").text());
  EXPECT_EQ(theme(), "paper");
  EXPECT_EQ(published(), 2u);  // to default and back
}

TEST_F(ThemeSave, AChangeDuringAFailedDeleteIsKept) {
  set("theme", "paper");
  // Changes the language after the fall back but before the refusal. The restore of paper is then
  // given up, which keeps de and leaves default active.
  detail::set_theme_step_hook([](std::string_view step) {
    if (step == "fallen back") current->set("language", "de");
  });
  EXPECT_EQ(error_of(call("delete_theme", {{"name", "paper"}})),
            themes::ThemeIoError::bundled_read_only("paper").text() +
                "; the config changed concurrently, so the active theme was left on default instead of overwriting that "
                "newer change");
  EXPECT_EQ(theme(), "default");
  EXPECT_EQ(app->current_config().language, "de");
}

TEST_F(ThemeSave, AFailedRestoreAndAFailedFallBackAreReported) {
  set("theme", "paper");
  // Broken only after the fall back was saved, so the first write succeeds and the restore is the
  // one that fails.
  detail::set_theme_step_hook([](std::string_view step) {
    if (step == "fallen back") current->break_config();
  });
  auto answer = error_of(call("delete_theme", {{"name", "paper"}}));
  detail::set_theme_step_hook(nullptr);
  // The text to compare with can be had only now, since config.json became a folder during the
  // call.
  const std::string failed = config_failure();
  EXPECT_EQ(answer, themes::ThemeIoError::bundled_read_only("paper").text() +
                        "; additionally failed to restore the active theme: " + failed);
  EXPECT_EQ(theme(), "default");

  mend_config();
  ASSERT_TRUE(save("mine", false).has_value());
  // Here the fall back itself cannot be saved. The command stops at that point, with the file and
  // the active theme as they were and the bare save error as its answer.
  break_config();
  EXPECT_EQ(error_of(call("delete_theme", {{"name", "mine"}})), failed);
  EXPECT_TRUE(fs::exists(dropin("mine")));
  EXPECT_EQ(theme(), "mine");
}

}  // namespace
}  // namespace plivor::app::commands
