// The front end as the build embeds it: the files, the module graph that keeps the settings
// view and the preview out of the other windows and the other windows' code out of the settings
// window's page, the icon and the one version.
#include "app/context/app_context.hpp"

#include "plivor/version.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

using namespace plivor::app::context;

// "/assets/<stem>-<eight letters or digits>.<ext>", the names the build gives its files.
bool tagged(std::string_view path, std::string_view stem, std::string_view ext) {
  const std::string head = "/assets/" + std::string(stem) + "-";
  if (!path.starts_with(head) || !path.ends_with("." + std::string(ext))) return false;
  const std::string_view tag = path.substr(head.size(), path.size() - head.size() - ext.size() - 1);
  return tag.size() == 8 && std::all_of(tag.begin(), tag.end(), [](unsigned char c) {
    return std::isdigit(c) || std::islower(c);
  });
}

// The files this module imports: statically (from"./x", import"./x") and on demand (import("./x")).
std::pair<std::set<std::string>, std::set<std::string>> imports_of(const std::string& js) {
  std::set<std::string> fixed, dynamic;
  auto scan = [&](std::string_view marker, std::set<std::string>& into) {
    for (std::size_t at = js.find(marker); at != std::string::npos; at = js.find(marker, at + 1)) {
      const std::size_t start = at + marker.size();
      into.insert(js.substr(start, js.find('"', start) - start));
    }
  };
  scan("from\"./", fixed);
  scan("import\"./", fixed);
  scan("import(\"./", dynamic);
  return {fixed, dynamic};
}

std::string stem(const std::string& file) { return file.substr(0, file.rfind('-')); }

std::set<std::string> stems(const std::set<std::string>& files) {
  std::set<std::string> out;
  for (const auto& f : files) out.insert(stem(f));
  return out;
}

TEST(ShellAssets, TheFilesAndTheirModuleGraph) {
  AssetSet set(shell_assets());
  ASSERT_TRUE(set.built()) << "the build embeds the front end it built";
  struct Kind {
    std::string kind, stem, ext;
  };
  const Kind kinds[] = {
      {"index.js", "index", "js"},          {"vendor", "vendor", "js"},    {"runtime", "_commonjsHelpers", "js"},
      {"SettingsPanel", "SettingsPanel", "js"}, {"fixture", "fixture", "js"}, {"index.css", "index", "css"},
      {"logo", "plivor-logo", "svg"},      {"settings.js", "settings", "js"}, {"shared", "shared", "js"},
      {"components", "componentsText", "js"},
  };
  std::map<std::string, std::string> path_of;
  for (const auto& file : set.list()) {
    const std::string path(file.path);
    int matches = 0;
    auto found = [&](const std::string& kind) {
      EXPECT_FALSE(path_of.contains(kind)) << "two files for " << kind;
      path_of[kind] = path;
      ++matches;
    };
    for (const auto& k : kinds)
      if (tagged(path, k.stem, k.ext)) found(k.kind);
    if (path == "/index.html") found("page");
    if (path == "/settings.html") found("settings page");
    if (path == "/favicon.png") found("icon");
    if (path == "/immediate.js") found("immediate");
    EXPECT_EQ(matches, 1) << "unexpected file " << path;
  }
  ASSERT_EQ(set.list().size(), 14u);
  ASSERT_EQ(path_of.size(), 14u);

  EXPECT_EQ(set.hashes_for_page("/index.html").size(), 9u) << "one hash per script, none inline";
  EXPECT_EQ(set.hashes_for_page("/settings.html").size(), 9u) << "one hash per script, none inline";
  // Both pages load the libraries, the shared code and the one stylesheet; each its own entry.
  const struct {
    std::string page, entry;
    std::vector<std::string> preloaded;
  } pages[] = {{"/index.html", "index.js", {"runtime", "vendor", "shared"}},
               {"/settings.html", "settings.js", {"runtime", "vendor", "shared", "SettingsPanel"}}};
  for (const auto& p : pages) {
    const std::string page = *set.get(p.page);
    std::vector<std::string> needles{std::string(R"(<link rel="icon" type="image/png" href="/favicon.png")"),
                                     "<script type=\"module\" crossorigin src=\"" + path_of[p.entry] + "\"></script>",
                                     "<link rel=\"stylesheet\" crossorigin href=\"" + path_of["index.css"] + "\">",
                                     std::string("<div id=\"root\"></div>"),
                                     // A classic script: it runs while the page is parsed, before any module.
                                     std::string("<script src=\"/immediate.js\"></script>")};
    for (const auto& kind : p.preloaded)
      needles.push_back("<link rel=\"modulepreload\" crossorigin href=\"" + path_of[kind] + "\">");
    for (const auto& needle : needles) EXPECT_NE(page.find(needle), std::string::npos) << p.page << ": " << needle << "\n" << page;
    // A classic script behind a stylesheet waits for it; ahead of it, it holds up nothing.
    EXPECT_LT(page.find("<script src=\"/immediate.js\">"), page.find("<link rel=\"stylesheet\"")) << p.page;
    EXPECT_EQ(page.find("<script>"), std::string::npos) << p.page << ": no inline script";
  }

  auto graph = [&](const std::string& kind) { return imports_of(*set.get(path_of[kind])); };
  auto [index_static, index_dynamic] = graph("index.js");
  EXPECT_EQ(stems(index_static), (std::set<std::string>{"_commonjsHelpers", "vendor", "shared"}));
  // The settings view, the preview and the kit's component library are loaded on demand only,
  // never with the page.
  EXPECT_EQ(stems(index_dynamic), (std::set<std::string>{"SettingsPanel", "fixture", "componentsText"}));
  EXPECT_TRUE(graph("components").first.empty());
  EXPECT_EQ(stems(graph("vendor").first), (std::set<std::string>{"_commonjsHelpers"}));
  EXPECT_TRUE(stems(graph("fixture").first).contains("index"));
  EXPECT_FALSE(stems(graph("vendor").first).contains("index")) << "the libraries know nothing of the program";
  // The settings window's page loads the settings view with the shared code, and nothing of the
  // other windows' (index) nor of the preview's; the shared code needs neither page's own.
  auto [settings_static, settings_dynamic] = graph("settings.js");
  EXPECT_EQ(stems(settings_static), (std::set<std::string>{"_commonjsHelpers", "vendor", "shared", "SettingsPanel"}));
  EXPECT_TRUE(settings_dynamic.empty());
  EXPECT_EQ(stems(graph("SettingsPanel").first), (std::set<std::string>{"_commonjsHelpers", "vendor", "shared"}));
  EXPECT_EQ(stems(graph("shared").first), (std::set<std::string>{"vendor"}));
  EXPECT_TRUE(graph("shared").second.empty());
  // The plugin markup kit's stylesheets are the bar's: their text stays out of the settings page.
  // The core comes with the page; the component library, which a tile reads after the bar's first,
  // in a module of its own.
  EXPECT_NE(set.get(path_of["index.js"])->find(".pv-select-trigger"), std::string::npos);
  EXPECT_NE(set.get(path_of["components"])->find(".pv-rating__star"), std::string::npos);
  for (const auto& kind : {"settings.js", "shared", "SettingsPanel"})
    EXPECT_EQ(set.get(path_of[kind])->find(".pv-select-trigger"), std::string::npos) << kind;
  for (const auto& kind : {"index.js", "settings.js", "shared", "SettingsPanel"})
    EXPECT_EQ(set.get(path_of[kind])->find(".pv-rating__star"), std::string::npos) << kind;
}

TEST(ShellAssets, TheFaviconIsTheWindowIconAndTheVersionIsTheProjects) {
  AppContext ctx = build_app_context(AssetSet(shell_assets()));
  ASSERT_TRUE(ctx.window_icon) << "the windows get the program's icon";
  auto decoded = decode_png(*ctx.assets.get("/favicon.png"));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 32u);
  EXPECT_EQ(decoded->height, 32u);
  EXPECT_EQ(decoded->pixels, ctx.window_icon->pixels);
  EXPECT_EQ(ctx.version_text, plivor::version_text);
  EXPECT_EQ(ctx.version_text, "1.5.0");
}

}  // namespace
