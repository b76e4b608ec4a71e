/*
 * Runs the Linux opener and the desktop entry launcher against small shell scripts on PATH, then
 * checks what the scripts recorded: arguments, working folder and environment. The fixture points
 * PATH, the current folder and PLIVOR_FAKE_OPENER at a temporary folder for the length of a test.
 * A child that outlives the call that started it is left to the ChildReaper, so the launcher tests
 * poll reap() until the reaper is empty before they read a recording.
 */
#include "core/shortcuts/linux/xdg_open.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/environment/own_variables.hpp"
#include "core/files/read_file.hpp"
#include "core/files/temp_dir.hpp"
#include "core/shortcuts/linux/linux_shortcuts.hpp"

namespace plivor::shortcuts {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders, so a script can be put in a bin folder that does not exist yet. The
// stream is a temporary that closes at the end of its statement, so the text is complete on disk
// before the file is made executable.
void write_script(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
  ::chmod(file.c_str(), 0755);
}

// Arguments one per NUL, as the recording scripts write them.
std::vector<std::string> recorded(const fs::path& file) {
  std::vector<std::string> out;
  // A file that is missing reads as empty text and gives an empty list. A script run without
  // arguments gives one empty string instead, since printf applies its format once even then.
  const std::string text = files::read_file(file).value_or("");
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') {
      // Only text closed by a NUL counts: "a\0b c\0" gives "a" and "b c", and anything after the
      // last NUL is dropped.
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// A fake xdg-open first on PATH: it records its arguments and answers the status in `code`
// ("sleep": it keeps running for a second). The tests run in the folder, so a file the
// arguments would create shows there.
class FakeOpener : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string, because the setenv below can invalidate the pointer that getenv
    // returned.
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    old_cwd_ = fs::current_path();
    // Without a `code` file the script answers 0, so a test that does not call answer() gets a
    // successful opener.
    write_script(bin() / "xdg-open",
                 "#!/bin/sh\n"
                 "printf '%s\\0' \"$@\" > \"$PLIVOR_FAKE_OPENER/argv\"\n"
                 "code=$(cat \"$PLIVOR_FAKE_OPENER/code\" 2>/dev/null || echo 0)\n"
                 "if [ \"$code\" = sleep ]; then sleep 1; exit 0; fi\n"
                 "exit \"$code\"\n");
    ::setenv("PLIVOR_FAKE_OPENER", dir_.path().c_str(), 1);
    ::setenv("PATH", (bin().string() + ":" + old_path_).c_str(), 1);
    fs::current_path(dir_.path());
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    ::setenv("PATH", old_path_.c_str(), 1);
    ::unsetenv("PLIVOR_FAKE_OPENER");
  }
  fs::path bin() const { return dir_.path() / "bin"; }
  void answer(std::string_view code) { std::ofstream(dir_.path() / "code") << code; }
  std::vector<std::string> argv() const { return recorded(dir_.path() / "argv"); }

  files::TempDir dir_{"plivor-opener"};
  std::string old_path_;
  fs::path old_cwd_;
  ChildReaper reaper_;
};

TEST_F(FakeOpener, HandsTheAddressOverAsItsOneArgument) {
  // If a shell expanded the address, it would create a file named pwned; ${IFS} supplies the space
  // for that command without one in the address.
  const std::string url = "https://a/$(touch${IFS}pwned)";
  ASSERT_TRUE(open_in_default_browser(url, reaper_).has_value());
  EXPECT_EQ(argv(), std::vector<std::string>{url});
  EXPECT_FALSE(fs::exists(dir_.path() / "pwned"));
  EXPECT_FALSE(fs::exists(bin() / "pwned"));
}

TEST_F(FakeOpener, ExitStatusesBecomeTheShellTexts) {
  // nullopt marks the status that counts as opened. Statuses 2 and 3 have a wording of their own;
  // 7 has none, so its number appears in the text.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"0", std::nullopt},
      {"2", "cannot open an item through the desktop's file opener: the file was not found"},
      {"3", "cannot open an item through the desktop's file opener: no application is associated with this item"},
      {"7", "cannot open an item through the desktop's file opener: xdg-open failed with code 7"},
  };
  for (const auto& [code, text] : cases) {
    answer(code);
    auto opened = run_xdg_open("/some/file name.txt", reaper_);
    if (!text) {
      EXPECT_TRUE(opened.has_value()) << code;
    } else {
      ASSERT_FALSE(opened.has_value()) << code;
      EXPECT_EQ(opened.error().text(), *text);
    }
    // The path holds a space and must still arrive as one argument, whatever status the opener
    // ends with.
    EXPECT_EQ(argv(), std::vector<std::string>{"/some/file name.txt"});
  }
  // Each opener ended while its call was waiting, so no child was left over.
  EXPECT_TRUE(reaper_.empty());
}

TEST_F(FakeOpener, AnOpenerStillRunningCountsAsOpenedAndIsReapedLater) {
  answer("sleep");
  // The script runs for a second and the wait is 100 ms, so the call returns while the child is
  // still alive.
  ASSERT_TRUE(run_xdg_open("https://a/", reaper_, std::chrono::milliseconds(100)).has_value());
  EXPECT_FALSE(reaper_.empty());
  // At most 100 rounds of 50 ms, about five seconds for a child that needs one; the loop ends as
  // soon as the child is reaped.
  for (int i = 0; i < 100 && !reaper_.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    reaper_.reap();
  }
  EXPECT_TRUE(reaper_.empty());
}

TEST_F(FakeOpener, AMissingOpenerHasNoAssociatedApplication) {
  ::setenv("PATH", (dir_.path() / "empty").c_str(), 1);
  // PATH names a folder that was not created, so no xdg-open is found. The text is the same as for
  // exit status 3.
  EXPECT_EQ(run_xdg_open("/x", reaper_).error().text(),
            "cannot open an item through the desktop's file opener: no application is associated with this item");
}

TEST_F(FakeOpener, ADesktopEntryRunsItsProgramWithPlainArgumentsAndNoShell) {
  const fs::path work = dir_.path() / "work";
  fs::create_directories(work);
  // `${NAME-unset}` prints "unset" only when the variable is absent, so an empty value would not
  // pass for a missing one.
  write_script(bin() / "record-args",
               "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$PLIVOR_FAKE_OPENER/args\"\npwd > \"$PLIVOR_FAKE_OPENER/cwd\"\n"
               "printf '%s' \"${PLIVOR_TEST_ENGINE_SWITCH-unset}\" > \"$PLIVOR_FAKE_OPENER/switch\"\n");
  environment::set_own("PLIVOR_TEST_ENGINE_SWITCH", "the bar's own");
  // Quotes group words into one argument, while `;` and `$(...)` stay plain text. %U and %f vanish
  // because no file is handed over, and 100%% becomes 100%.
  const DesktopEntryLaunch launch{"record-args --name \"$(touch pwned)\" ; $(touch${IFS}pwned) %U 100%% %f",
                                  "$(touch pwned)", work.string(), false};
  ASSERT_TRUE(launch_desktop_entry(launch, reaper_).has_value());
  for (int i = 0; i < 100 && !reaper_.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    reaper_.reap();
  }
  EXPECT_TRUE(reaper_.empty());
  EXPECT_EQ(recorded(dir_.path() / "args"),
            (std::vector<std::string>{"--name", "$(touch pwned)", ";", "$(touch${IFS}pwned)", "100%"}));
  EXPECT_EQ(files::read_file(dir_.path() / "cwd").value_or(""), work.string() + "\n");
  EXPECT_EQ(files::read_file(dir_.path() / "switch").value_or(""), "unset") << "an application runs without the bar's engine switches";
  EXPECT_FALSE(fs::exists(dir_.path() / "pwned"));
  EXPECT_FALSE(fs::exists(work / "pwned"));

  // With the field codes removed nothing is left to run, so the entry is refused under its display
  // name.
  EXPECT_EQ(launch_desktop_entry({"%U %f", "Empty", std::nullopt, false}, reaper_).error(), ShortcutError::empty_exec("Empty"));
  // Here the text names the program that was not found, not the entry's name "Gone".
  EXPECT_EQ(launch_desktop_entry({"plivor-no-such-program", "Gone", std::nullopt, false}, reaper_).error().text(),
            "failed to launch \"plivor-no-such-program\": No such file or directory");
}

// A terminal application runs inside the desktop's terminal, its command's arguments handed over
// one by one after the terminal's own option; without any terminal it is refused in words.
TEST_F(FakeOpener, ATerminalEntryRunsInTheDesktopsTerminal) {
  // Records $0 as well, so the list shows which terminal was picked.
  const auto recorder = [&](const std::string& name) {
    write_script(bin() / name, "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > \"$PLIVOR_FAKE_OPENER/terminal\"\n");
  };
  const auto ran = [&](const DesktopEntryLaunch& launch) {
    // Removes the recording of the run before, so a terminal that did not start gives an empty
    // list and not the old arguments.
    fs::remove(dir_.path() / "terminal");
    EXPECT_TRUE(launch_desktop_entry(launch, reaper_).has_value()) << launch.name;
    for (int i = 0; i < 100 && !reaper_.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      reaper_.reap();
    }
    auto args = recorded(dir_.path() / "terminal");
    if (!args.empty()) args[0] = fs::path(args[0]).filename().string();
    return args;
  };
  const DesktopEntryLaunch top{"top -d \"1 2\" %U", "Top", std::nullopt, true};
  // Only this test's folder on PATH: the machine's own terminals stay out of it.
  ::setenv("PATH", bin().c_str(), 1);
  recorder("xterm");
  EXPECT_EQ(ran(top), (std::vector<std::string>{"xterm", "-e", "top", "-d", "1 2"}));
  // The scripts pile up in bin, so each new one must win over those already there:
  // x-terminal-emulator before gnome-terminal before xterm. gnome-terminal takes the command after
  // `--`, the other two after `-e`.
  recorder("gnome-terminal");
  EXPECT_EQ(ran(top), (std::vector<std::string>{"gnome-terminal", "--", "top", "-d", "1 2"}));
  recorder("x-terminal-emulator");
  EXPECT_EQ(ran(top), (std::vector<std::string>{"x-terminal-emulator", "-e", "top", "-d", "1 2"}));

  ::setenv("PATH", (dir_.path() / "empty").c_str(), 1);
  const auto refused = launch_desktop_entry(top, reaper_);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "\"Top\" runs in a terminal, and no terminal program is installed; install one (xterm, for example)");
  // PATH still offers no terminal here, so this also shows that an empty command is reported ahead
  // of the missing terminal.
  EXPECT_EQ(launch_desktop_entry({"%U", "Empty", std::nullopt, true}, reaper_).error(), ShortcutError::empty_exec("Empty"));
}

}  // namespace
}  // namespace plivor::shortcuts
