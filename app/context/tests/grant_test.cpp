/*
 * Pins the command table by its counts and its order, then asks check about sample keys from the
 * four windows. Each sample is tried with a local and a remote origin, and with labels that belong
 * to no window. A new command or a changed grant has to be matched by the numbers and rows here.
 */
#include "app/context/grant.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using namespace plivor::app::context;

TEST(CommandGrant, TableShape) {
  auto commands = CommandGrant::app_commands();
  ASSERT_EQ(commands.size(), 80u);
  EXPECT_TRUE(std::is_sorted(commands.begin(), commands.end(),
                             [](const GrantEntry& a, const GrantEntry& b) { return a.key < b.key; }));
  auto ops = CommandGrant::host_operations();
  EXPECT_TRUE(std::is_sorted(ops.begin(), ops.end(),
                             [](const GrantEntry& a, const GrantEntry& b) { return a.key < b.key; }));
  // Reading a label that was never counted gives 0, so a window that lost its grants fails its
  // comparison below.
  std::map<std::string_view, int> per_window;
  int entries = 0;
  std::set<std::string> permissions;
  for (const auto& c : commands) {
    for (auto label : window_labels)
      if (has(c.windows, *window_from_label(label))) {
        ++per_window[label];
        ++entries;
      }
    permissions.insert(CommandGrant::allow_permission(c.key));
    permissions.insert(CommandGrant::deny_permission(c.key));
  }
  // A command counts once for each window it is granted to. 35 + 32 + 51 + 19 = 137, so these four
  // windows hold all the grants.
  EXPECT_EQ(entries, 137);
  EXPECT_EQ(per_window["bar"], 35);
  EXPECT_EQ(per_window["overlay"], 32);
  EXPECT_EQ(per_window["settings"], 51);
  EXPECT_EQ(per_window["notifications"], 19);
  // Two names for each of the 80 commands, all distinct: no key occurs twice, and no two keys turn
  // into the same name once underscores become hyphens.
  EXPECT_EQ(permissions.size(), 160u);
  EXPECT_EQ(CommandGrant::allow_permission("choose_settings_file"), "allow-choose-settings-file");
  EXPECT_EQ(CommandGrant::deny_permission("update_config"), "deny-update-config");
}

TEST(CommandGrant, CheckPerWindow) {
  struct Case {
    std::string_view key;
    std::string_view allowed;  // letters: b n o s
  } cases[] = {
      {"update_config", "bos"},
      {"set_bar_geometry", "b"},
      {"set_input_shape", "bno"},
      {"measure_flyout", "o"},
      {"focus_bar", "bno"},
      {"close_surface", "ns"},
      {"plugin:window|set_size", "s"},
      {"plugin:app|version", "ns"},
      {"plugin:window|start_dragging", "s"},
      {"plugin:event|listen", "bnos"},
      {"plugin:event|emit_to", "bnos"},
      {"save_custom_theme", "s"},
      {"export_theme", "s"},
      {"get_theme_export_dir", "s"},
      {"plugin:updater|check", ""},
      {"plugin:dialog|open", ""},
      {"plugin:autostart|enable", ""},
      {"plugin:window|show", ""},
      {"no_such_command", ""},
  };
  for (const auto& c : cases) {
    for (auto label : window_labels) {
      // The four labels differ in their first letter, so that letter stands for the window: "bno"
      // leaves out settings, and an empty string refuses all four.
      bool expected = c.allowed.find(label[0]) != std::string_view::npos;
      auto result = CommandGrant::check(c.key, label, CallOrigin::local);
      EXPECT_EQ(result.has_value(), expected) << c.key << " from " << label;
      if (!result) {
        // A key no window is granted is unknown; a granted one is refused by the window's grant.
        const std::string key(c.key);
        EXPECT_EQ(result.error(), "Command " + key + (c.allowed.empty() ? " not found" : " not allowed by ACL"));
      }
      // A remote page in the same window is refused everything.
      EXPECT_FALSE(CommandGrant::check(c.key, label, CallOrigin::remote)) << c.key;
    }
    // A label that names no window is refused even for keys such as plugin:event|listen, which all
    // four windows may call.
    EXPECT_FALSE(CommandGrant::check(c.key, "browser", CallOrigin::local)) << c.key;
    EXPECT_FALSE(CommandGrant::check(c.key, "", CallOrigin::local)) << c.key;
  }
}

}  // namespace
