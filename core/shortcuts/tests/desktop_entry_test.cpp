/*
 * Feeds text straight into the Exec splitter, the escape decoder and the entry parser, with no
 * file involved. The two layers of escapes are checked apart: key-file escapes belong to the
 * values of an entry, quotes and field codes to the Exec line after that. The launchable check
 * joins them, since an entry whose Exec cannot be split is refused.
 */
#include "core/shortcuts/desktop_entry.hpp"

#include <gtest/gtest.h>

namespace plivor::shortcuts {
namespace {

using Args = std::vector<std::string>;

TEST(ExecLine, SplitsQuotesEscapesAndRemovesFieldCodes) {
  struct Case {
    std::string exec;  // after the key-file escapes
    // None means an unclosed quote; an empty list is a valid result for a line without arguments.
    std::optional<Args> args;
  };
  // No shell is involved: "$(touch", ";" and the like stay plain text. An argument made only of a
  // field code vanishes, even when quoted, while an explicit "" stays as an empty argument. Inside
  // a longer word only the code goes, so "--file=%f" leaves "--file=". "%%" becomes "%", and an
  // unknown code or a lone "%" is kept.
  const Case cases[] = {
      {"app", Args{"app"}},
      {"  app   --flag\tx ", Args{"app", "--flag", "x"}},
      {"\"/opt/My App/run\" --x", Args{"/opt/My App/run", "--x"}},
      {R"(app "a \"q\" \`b\` \$HOME \\ end")", Args{"app", "a \"q\" `b` $HOME \\ end"}},
      {R"(app "keep \n as written")", Args{"app", "keep \\n as written"}},
      {"app \"\"", Args{"app", ""}},
      {"app a\"b c\"d", Args{"app", "ab cd"}},
      {"app $(touch pwned) ; rm -rf x", Args{"app", "$(touch", "pwned)", ";", "rm", "-rf", "x"}},
      {"app \"$(touch pwned)\"", Args{"app", "$(touch pwned)"}},
      {"app 100%% --done", Args{"app", "100%", "--done"}},
      {"app %f %F %u %U %i %c %k %d %D %n %N %v %m", Args{"app"}},
      {"app --file=%f --x%%y %z %", Args{"app", "--file=", "--x%y", "%z", "%"}},
      {"app \"%U\"", Args{"app"}},
      {"%U", Args{}},
      {"", Args{}},
      {"app \"open", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = exec_arguments(c.exec);
    EXPECT_EQ(got, c.args) << c.exec;
  }
}

TEST(KeyFile, DecodesTheFiveEscapes) {
  // An escape outside the five, here "\;", keeps its backslash, and so does a backslash at the
  // very end.
  EXPECT_EQ(decode_key_file_escapes(R"(a\sb\nc\td\re\\f\;g\)"), "a b\nc\td\re\\f\\;g\\");
}

TEST(KeyFile, ReadsTheDesktopEntryGroupOnly) {
  // The text is full of near misses: a Name in another group, a translated Name, a second Name
  // that must not replace the first, spaces around "=", a carriage return at a line end, and a
  // Hidden key in a later group.
  const auto entry = parse_desktop_entry(
      "# comment\n"
      "[Other]\nName=Not this\n"
      "[Desktop Entry]\n"
      "Type = Application\n"
      "Name[de]=Notizen\n"
      "Name=Notes\\sApp\n"
      "Name=Second\n"
      "Comment=Take notes\r\n"
      "Exec=notes %U\n"
      "TryExec=notes\n"
      "Icon=accessories-text-editor\n"
      "Path=/tmp\n"
      "Terminal=true\n"
      "NoDisplay=false\n"
      "[Desktop Action new]\nHidden=true\nExec=other\n");
  EXPECT_TRUE(entry.has_group);
  EXPECT_EQ(entry.type, "Application");
  EXPECT_EQ(entry.name, "Notes App");
  EXPECT_EQ(entry.comment, "Take notes");
  EXPECT_EQ(entry.exec, "notes %U");
  EXPECT_EQ(entry.try_exec, "notes");
  EXPECT_EQ(entry.icon, "accessories-text-editor");
  EXPECT_EQ(entry.path, "/tmp");
  EXPECT_TRUE(entry.terminal);
  EXPECT_FALSE(entry.no_display);
  EXPECT_FALSE(entry.hidden);
  EXPECT_TRUE(is_launchable_entry(entry));

  // Each of these lacks one thing: the Application type, the name, the Exec line, its closing
  // quote, the group header.
  EXPECT_FALSE(is_launchable_entry(parse_desktop_entry("[Desktop Entry]\nType=Link\nName=L\nExec=x\n")));
  EXPECT_FALSE(is_launchable_entry(parse_desktop_entry("[Desktop Entry]\nType=Application\nExec=x\n")));
  EXPECT_FALSE(is_launchable_entry(parse_desktop_entry("[Desktop Entry]\nType=Application\nName=N\n")));
  EXPECT_FALSE(is_launchable_entry(parse_desktop_entry("[Desktop Entry]\nType=Application\nName=N\nExec=\"open\n")));
  EXPECT_FALSE(is_launchable_entry(parse_desktop_entry("Type=Application\nName=N\nExec=x\n")));
}

}  // namespace
}  // namespace plivor::shortcuts
