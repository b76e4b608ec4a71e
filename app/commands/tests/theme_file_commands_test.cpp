/*
 * Runs the theme file commands through the dispatcher against real files in a temporary home:
 * export, import, the export folder query, the document text and the copy to a chosen file. Export
 * and copy tests check the answer together with what is left on disk, since a refusal must leave
 * no new folder or changed file behind. Import tests also check the active theme and the events
 * sent.
 */
#include "app/commands/theme_file_commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/commands/tests/theme_commands_fixture.hpp"
#include "core/theme_store/theme_file_store.hpp"

namespace plivor::app::commands {
namespace {

namespace fs = std::filesystem;
using testing::ThemeCommands;
using themes::testing::file_text;
using themes::testing::put_file;

bool listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The export folder does not exist at first, so the first export has to create it. Names are tried
// in order until one is free: paper.json, then paper-2.json, paper-3.json and so on, with no
// paper-1.json.
TEST_F(ThemeCommands, ExportNeverOverwritesNorWritesThroughALink) {
  const fs::path folder = home.path() / "out";
  auto document = call("theme_file_document", {{"name", "paper"}});
  ASSERT_TRUE(document.has_value()) << document.error();

  auto first = call("export_theme", {{"name", "paper"}, {"directory", folder.string()}});
  auto second = call("export_theme", {{"name", "paper"}, {"directory", folder.string()}});
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, (folder / "paper.json").string());
  EXPECT_EQ(*second, (folder / "paper-2.json").string());
  EXPECT_EQ(file_text(folder / "paper.json"), document->get<std::string>());

  // A dangling link and a file made between two exports are passed over, never written.
  fs::create_symlink(home.path() / "target.json", folder / "paper-3.json");
  auto past_link = call("export_theme", {{"name", "paper"}, {"directory", folder.string()}});
  ASSERT_TRUE(past_link.has_value()) << past_link.error();
  EXPECT_EQ(*past_link, (folder / "paper-4.json").string());
  // fs::exists follows links, so it would call the dangling link itself absent. The link's target
  // is checked instead: a write through paper-3.json would have created it.
  EXPECT_FALSE(fs::exists(home.path() / "target.json"));
  put_file(folder / "paper-5.json", "mine");
  auto past_file = call("export_theme", {{"name", "paper"}, {"directory", folder.string()}});
  ASSERT_TRUE(past_file.has_value()) << past_file.error();
  EXPECT_EQ(*past_file, (folder / "paper-6.json").string());
  EXPECT_EQ(file_text(folder / "paper-5.json"), "mine");
}

// Without a directory argument the setting decides, and an unset setting means themes/export in
// the data folder. A null directory counts as no argument. Here ~ is the temporary home that holds
// the data folder, not the user's own.
TEST_F(ThemeCommands, ExportFolderFromTheSettingOrTheDefault) {
  auto by_default = call("export_theme", {{"name", "default"}});
  ASSERT_TRUE(by_default.has_value()) << by_default.error();
  EXPECT_EQ(*by_default, (app->data_dir / "themes" / "export" / "default.json").string());
  set("themeExportDir", "~/Themes");
  auto configured = call("export_theme", {{"name", "default"}, {"directory", nullptr}});
  ASSERT_TRUE(configured.has_value()) << configured.error();
  EXPECT_EQ(*configured, (home.path() / "Themes" / "default.json").string());
}

TEST_F(ThemeCommands, RefusedExportsCreateNoFolder) {
  const std::string not_absolute = "themeExportDir: \"themes\" is not an absolute path (start it with / or ~/)";
  set("themeExportDir", "themes");
  EXPECT_EQ(error_of(call("export_theme", {{"name", "paper"}})), not_absolute);
  // The prefix names the setting also when the folder came as an argument.
  EXPECT_EQ(error_of(call("export_theme", {{"name", "paper"}, {"directory", "themes"}})), not_absolute);
  // The theme is looked up before the folder is made, so an unknown name leaves no trace of it.
  const fs::path folder = home.path() / "never";
  EXPECT_EQ(error_of(call("export_theme", {{"name", "nope"}, {"directory", folder.string()}})), "no theme \"nope\"");
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(app->data_dir / "themes" / "export"));
  // A relative folder taken as it stands would end up under the working directory, so that place
  // is checked too.
  EXPECT_FALSE(fs::exists(fs::current_path() / "themes" / "paper.json"));

  // A regular file as the parent makes creating the folder fail with ENOTDIR. The last part of the
  // expected text comes from the system, so no platform's wording is written into the test.
  put_file(home.path() / "file", "x");
  const fs::path blocked = home.path() / "file" / "sub";
  EXPECT_EQ(error_of(call("export_theme", {{"name", "paper"}, {"directory", blocked.string()}})),
            "cannot create export directory " + blocked.string() + ": " +
                std::error_code(ENOTDIR, std::system_category()).message());
}

// Blank counts as unset: both "" and two blanks give the default folder. "configured" returns the
// setting untrimmed, so " ~/Themes " keeps its blanks while "effective" is the expanded path
// without them. The member that does not apply is null, not left out.
TEST_F(ThemeCommands, ExportDirAnswerHasExactlyOneOfEffectiveAndError) {
  const struct {
    const char* configured;
    nlohmann::json effective;
    nlohmann::json error;
  } cases[] = {
      {"", (app->data_dir / "themes" / "export").string(), nullptr},
      {"  ", (app->data_dir / "themes" / "export").string(), nullptr},
      {" ~/Themes ", (home.path() / "Themes").string(), nullptr},
      {"themes", nullptr, "themeExportDir: \"themes\" is not an absolute path (start it with / or ~/)"},
  };
  for (const auto& c : cases) {
    set("themeExportDir", c.configured);
    auto answer = call("get_theme_export_dir");
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(answer->dump(), nlohmann::ordered_json({{"configured", c.configured}, {"effective", c.effective}, {"error", c.error}}).dump());
  }
}

// The installed name is derived from the file name: the extension goes whatever its case, letters
// become lower case, and " (" turns into one hyphen while the closing bracket leaves none. My
// Theme (Dark).JSON so becomes my-theme-dark.
TEST_F(ThemeCommands, ImportInstallsWithoutActivating) {
  const std::string doc = R"({"--pv-accent": "#123456"})";
  put_file(home.path() / "Downloads" / "My Theme (Dark).JSON", doc);
  auto imported = call("import_theme", {{"path", "~/Downloads/My Theme (Dark).JSON"}, {"overwrite", false}});
  EXPECT_TRUE(listed(names(imported), "my-theme-dark"));
  EXPECT_EQ(theme(), "default");
  EXPECT_TRUE(events->empty());

  // Overwrite is true for both files, so it is the name that is refused: --- leaves nothing to
  // build a name from, and paper belongs to a bundled theme, which overwrite does not open.
  put_file(home.path() / "---.json", doc);
  put_file(home.path() / "paper.json", doc);
  EXPECT_EQ(error_of(call("import_theme", {{"path", (home.path() / "---.json").string()}, {"overwrite", true}})),
            themes::ThemeIoError::invalid_name("---").text());
  EXPECT_EQ(error_of(call("import_theme", {{"path", (home.path() / "paper.json").string()}, {"overwrite", true}})),
            themes::ThemeIoError::bundled_read_only("paper").text());
  EXPECT_EQ(error_of(call("import_theme", {{"path", "theme.json"}, {"overwrite", false}})),
            "\"theme.json\" is not an absolute path (start it with / or ~/)");
  EXPECT_EQ(error_of(call("import_theme", {{"path", " "}, {"overwrite", false}})), "path is empty");
}

TEST_F(ThemeCommands, ImportOverTheActiveDropinRefreshesTheWindows) {
  const fs::path file = home.path() / "mine.json";
  put_file(file, R"({"--pv-accent": "#123456"})");
  ASSERT_TRUE(call("import_theme", {{"path", file.string()}, {"overwrite", false}}).has_value());
  set("theme", "mine");
  // A second import under the same name without overwrite is refused and must send nothing, which
  // is why the event list is checked before the file changes.
  EXPECT_EQ(error_of(call("import_theme", {{"path", file.string()}, {"overwrite", false}})),
            themes::ThemeIoError::exists("mine").text());
  EXPECT_TRUE(events->empty());
  put_file(file, R"({"--pv-accent": "#654321"})");
  EXPECT_TRUE(listed(names(call("import_theme", {{"path", file.string()}, {"overwrite", true}})), "mine*"));
  // Exactly one event: the first import came before the theme was active, the second was refused,
  // and only the overwrite changed the active theme's file.
  EXPECT_EQ(*events, std::vector<std::string>{"theme-changed mine"});
}

TEST_F(ThemeCommands, DocumentOfAnyKnownTheme) {
  auto builtin = call("theme_file_document", {{"name", "default"}});
  ASSERT_TRUE(builtin.has_value()) << builtin.error();
  auto doc = themes::load_theme_document(app->data_dir, "default");
  ASSERT_TRUE(doc.has_value());
  // The command must give the same text as loading and serializing the document directly.
  EXPECT_EQ(builtin->get<std::string>(), *themes::serialize_theme_document(*doc));
  EXPECT_EQ(error_of(call("theme_file_document", {{"name", "nope"}})), "no theme \"nope\"");
}

TEST_F(ThemeCommands, WriteThemeCopyAnswersNullOrTheMessage) {
  const fs::path target = home.path() / "copy.json";
  const std::string doc = R"({"--pv-accent": "#123456"})";
  auto written = call("write_theme_copy", {{"path", target.string()}, {"document", doc}});
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_TRUE(written->is_null());
  EXPECT_EQ(file_text(target), doc);
  // Unlike import and export, this command does not expand ~, so a path starting with it is
  // refused as not absolute.
  EXPECT_EQ(error_of(call("write_theme_copy", {{"path", "~/x.json"}, {"document", doc}})),
            "Choose an absolute filename ending in .json");
  EXPECT_EQ(error_of(call("write_theme_copy", {{"path", target.string()}, {"document", "{}"}})),
            "invalid theme document: not a theme document");

  // The configuration stays plivor's, and the next start still reads it.
  const fs::path config = app->data_dir / "config.json";
  // The target is absolute, ends in .json and the document is valid, so only the data folder rule
  // is left to refuse it. The content is read before the call to show that the file stays
  // untouched.
  const std::string before = file_text(config);
  EXPECT_TRUE(error_of(call("write_theme_copy", {{"path", config.string()}, {"document", doc}}))
                  .starts_with("A theme copy cannot go into plivor's data folder"));
  EXPECT_EQ(file_text(config), before);
}

}  // namespace
}  // namespace plivor::app::commands
