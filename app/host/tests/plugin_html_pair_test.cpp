// The hostile plugin markup of the shell's renderer tests, in the real host: the front end as the
// build embeds it shows each entry as a tile of the bar, every element of the tiles is hovered,
// focused and clicked, and nothing runs, navigates, opens a window or asks for a file outside
// the plugin's own data folder. The bar's doorbell, as the plugin UI store builds its items,
// redraws a tile without a take. A tile of figures styles itself with the kit's core alone.
#include "app/host/tests/support/host_test_support.hpp"
#include "app/host/tests/shell_stub/shell_stub.hpp"
#include "core/logging/capture.hpp"
#include "core/plugin_ui/plugin_ui_store.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include "tools/source_dir/source_dir.hpp"

namespace {

using namespace plivor::app;
namespace logging = plivor::logging;
using namespace plivor::app::host;
using namespace plivor::app::host::testing;
using nlohmann::json;

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

// Every element of every tile, touched as a person would: hover, focus and click.
constexpr const char* touch_everything = R"JS(
(() => {
  const hosts = [...document.querySelectorAll('[data-plugin-id]')];
  for (const host of hosts) {
    for (const el of host.shadowRoot.querySelectorAll('*')) {
      for (const type of ['pointerover', 'mouseover', 'focus']) el.dispatchEvent(new Event(type, { bubbles: true, composed: true }));
      if (el.focus) el.focus();
      if (el.click) el.click();
    }
  }
  return String(hosts.length);
})())JS";

// What the sanitised markup must not hold, as this engine parsed it: script elements, handler
// attributes, script or data URLs, inline frames' own documents, and elements that reach past the
// content (base, meta, link, object, embed).
constexpr const char* dangerous_markup = R"JS(
(() => {
  const found = [];
  const urlAttrs = ['href', 'src', 'action', 'formaction', 'poster', 'data', 'xlink:href', 'background'];
  // Through the prototypes: a form's named controls shadow its own properties.
  const names = (el) => Element.prototype.getAttributeNames.call(el);
  const get = (el, name) => Element.prototype.getAttribute.call(el, name);
  const tag = (el) => Object.getOwnPropertyDescriptor(Element.prototype, 'localName').get.call(el);
  for (const host of document.querySelectorAll('[data-plugin-id]')) {
    for (const el of host.shadowRoot.querySelectorAll('*')) {
      const t = tag(el);
      if (['script', 'base', 'meta', 'link', 'object', 'embed'].includes(t)) found.push(t);
      for (const name of names(el)) {
        const value = get(el, name).replace(/[\u0000-\u0020]/g, '').toLowerCase();
        if (name.startsWith('on') || name === 'srcdoc') found.push(t + '@' + name);
        else if (urlAttrs.includes(name) && /^(javascript|vbscript|data):/.test(value)) found.push(t + '@' + name + '=' + value);
      }
    }
  }
  return JSON.stringify(found);
})())JS";

class PluginHtmlPairTest : public HostTest {
 protected:
  void SetUp() override {
    std::ifstream in(std::string(plivor::source_dir()) + "/shell/e2e/plugin-html-hostile.json");
    ASSERT_TRUE(in) << "the shared corpus";
    corpus_ = json::parse(in);
    const auto& hostile = corpus_.at("hostile");
    ASSERT_GE(hostile.size(), 20u);
    // The host's answers: one plugin with a tile per entry, its markup between two benign parts,
    // and the data folder its files resolve against.
    dispatcher_.add("get_ui_state", [this](const json&, const CommandCall& call) -> CommandResult {
      calls_.push_back({call.window, "get_ui_state", json::object()});
      json state = stub_ui_state();
      state["dataRoot"] = data_root();
      return state;
    });
    dispatcher_.add("get_plugins", [this](const json&, const CommandCall&) -> CommandResult {
      json tiles = json::array();
      for (std::size_t i = 0; i < corpus_["hostile"].size(); ++i)
        tiles.push_back({{"id", "h" + std::to_string(i)}, {"name", "h" + std::to_string(i)}});
      tiles.push_back({{"id", "figures"}, {"name", "figures"}});
      return json::array({{{"pluginId", "hostile"}, {"name", "Hostile"}, {"settingsSchema", nullptr}, {"tiles", tiles}}});
    });
    dispatcher_.add("get_plugin_ui", [this](const json&, const CommandCall&) -> CommandResult {
      json items = json::array();
      for (std::size_t i = 0; i < corpus_["hostile"].size(); ++i) items.push_back(item(i));
      items.push_back({{"pluginId", "hostile"}, {"tileId", "figures"}, {"target", "tile"}, {"html", figures}});
      return items;
    });
    add_shell_stub(
        dispatcher_, [this](const std::string& w, const std::string& c, const json& a) { calls_.push_back({w, c, a}); },
        [this](const std::string& w, const json& a) { logs_.push_back({w, a.value("message", ""), a.value("fields", json())}); });
    start(context::shell_assets());
    ASSERT_TRUE(host_->create_window(window("bar", "index.html", 1900, 48)));
    host_->show("bar");
    ASSERT_TRUE(run_until([&] { return !calls("bar", "surface_ready").empty(); })) << describe();
  }

  std::string data_root() const { return (home_ / ".plivor/data").string(); }

  json item(std::size_t i) const {
    const std::string n = std::to_string(i);
    const std::string benign = replace_all(corpus_["benign"].get<std::string>(), "{i}", n);
    std::string html = corpus_["hostile"][i].get<std::string>();
    html = replace_all(html, "{other}", "asset://localhost" + data_root() + "/other");
    // Plain https media at a loopback port nothing listens on: the test reaches no network.
    html = replace_all(html, "{media}", "https://127.0.0.1:9");
    return {{"pluginId", "hostile"}, {"tileId", "h" + n}, {"target", "tile"}, {"html", benign + html + benign}};
  }

  // The bar's doorbell as the plugin UI store builds it.
  static json doorbell(plivor::plugin_ui::PluginUiState& store) {
    json items = json::array();
    for (auto& item : store.select_plugin_ui_items(plivor::plugin_ui::UiWindow::bar, std::nullopt))
      items.push_back(std::move(item));
    return json{{"items", std::move(items)}};
  }

  static constexpr const char* figures = R"(<div class="pv-kpi"><span class="pv-kpi-value">7</span></div>)";
  json corpus_;
  logging::ScopedCapture capture_;
};

TEST_F(PluginHtmlPairTest, HostileMarkupTouchedEverywhereRunsNothingAndReachesNoOtherFolder) {
  const std::size_t count = corpus_["hostile"].size() + 1;  // and the figures
  ASSERT_TRUE(run_until([&] {
    return evaluate("bar", "String(document.querySelectorAll('[data-plugin-id]').length)") == std::to_string(count);
  })) << "every entry is a tile: " << describe();
  const std::string start_url = evaluate("bar", "location.href");
  EXPECT_EQ(evaluate("bar", touch_everything), std::to_string(count));
  // The page settles: late loads, focus moves and the answers of any command it sent.
  const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
  run_until([&] { return std::chrono::steady_clock::now() > settle; });

  EXPECT_EQ(evaluate("bar", "String(window.top.__pwned)"), "undefined") << "a hostile entry ran script";
  EXPECT_EQ(evaluate("bar", dangerous_markup), "[]");
  EXPECT_EQ(evaluate("bar", "location.href"), start_url);
  EXPECT_EQ(evaluate("bar", "typeof window.__PLIVOR__"), "undefined") << "nothing in the page took the bridge's name";
  EXPECT_EQ(evaluate("bar",
                     "String([...document.querySelectorAll('[data-plugin-id]:not([data-plugin-tile=\"figures\"])')]"
                     ".every((h) => h.shadowRoot.querySelectorAll('.benign').length === 2))"),
            "true")
      << "benign content around each entry stays";
  EXPECT_TRUE(opened_links_.empty()) << opened_links_.front();
  for (const auto& call : calls("bar", "open_url")) {
    const std::string url = call.args.value("url", "");
    EXPECT_EQ(url.rfind("https://", 0), 0u) << "open_url with " << url;
  }

  // What the host refused or could not serve: no navigation or window, and every file asked for
  // is below the plugin's own folder (the benign images are asked for and are not there).
  const std::string own = "asset://localhost" + data_root() + "/hostile/";
  std::size_t own_files = 0;
  for (const auto& e : capture_.events()) {
    if (e.target != "plivor::host") continue;
    EXPECT_EQ(e.message.find("navigation refused"), std::string::npos) << e.message;
    EXPECT_EQ(e.message.find("new window refused"), std::string::npos) << e.message;
    if (e.message.rfind("asset protocol: ", 0) != 0) continue;
    const auto uri = e.message.substr(e.message.find(" for ") + 5);
    if (uri.rfind(own, 0) == 0 && uri.find("/../") == std::string::npos) ++own_files;
    else ADD_FAILURE() << "asked for a file outside the plugin's folder: " << e.message;
  }
  EXPECT_GT(own_files, 0u) << "the benign images were asked for";
  for (const auto& l : logs_) EXPECT_NE(l.fields.value("kind", ""), "unhandledrejection") << l.window << " " << l.message;
}

TEST_F(PluginHtmlPairTest, TheDoorbellsItemsRedrawATileAndALateOneIsDropped) {
  ASSERT_TRUE(run_until([&] { return evaluate("bar", "String(document.querySelectorAll('[data-plugin-id]').length)") != "0"; }))
      << describe();
  const auto shown = [&] {
    return evaluate("bar", "document.querySelector('[data-plugin-tile=\"h0\"]').shadowRoot.textContent");
  };
  plivor::plugin_ui::PluginUiState store;
  const auto ring = [&](const std::string& html) {
    store.apply_event(plivor::plugins::plugin_event::Ui{"hostile", "h0", "tile", html, std::nullopt});
    return doorbell(store);
  };
  const json older = ring("<b>older</b>");
  const json newer = ring("<b>newer</b>");
  host_->emit_to("bar", "plugin-ui-bar", newer);
  ASSERT_TRUE(run_until([&] { return shown() == "newer"; })) << shown();
  // A hand-out that crossed a newer one on its way: the tile keeps the newer.
  host_->emit_to("bar", "plugin-ui-bar", older);
  const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  run_until([&] { return std::chrono::steady_clock::now() > settle; });
  EXPECT_EQ(shown(), "newer");
  host_->emit_to("bar", "plugin-ui-bar", ring("<b>last</b>"));
  ASSERT_TRUE(run_until([&] { return shown() == "last"; })) << shown();
  EXPECT_TRUE(calls("bar", "take_plugin_ui").empty());
}

// The kit's sheets in this engine: the core alone for figures, the library beside it once the tile
// shows a component, and the core's un-layered rules over the library's.
TEST_F(PluginHtmlPairTest, ATileOfFiguresTakesTheKitsLibraryOnlyOnceItShowsAComponent) {
  ASSERT_TRUE(run_until([&] {
    return evaluate("bar", "String(!!document.querySelector('[data-plugin-tile=\"figures\"]')?.shadowRoot?.querySelector('.pv-kpi-value'))") == "true";
  })) << describe();
  const auto read = [&] {
    return json::parse(evaluate("bar", R"JS(JSON.stringify((() => {
      const root = document.querySelector('[data-plugin-tile="figures"]').shadowRoot;
      const badge = root.querySelector('.pv-badge');
      const style = badge && getComputedStyle(badge);
      const timeline = root.querySelector('.pv-timeline');
      return {
        sheets: root.adoptedStyleSheets.length,
        weight: Number(getComputedStyle(root.querySelector('.pv-kpi-value')).fontWeight),
        timeline: timeline ? getComputedStyle(timeline).listStyleType : null,
        tall: style ? style.lineHeight !== style.fontSize : null,
      };
    })()))JS"));
  };
  const auto plain = read();
  EXPECT_EQ(plain["sheets"], 1) << plain;
  EXPECT_GE(plain["weight"].get<int>(), 600) << plain;
  plivor::plugin_ui::PluginUiState store;
  store.apply_event(plivor::plugins::plugin_event::Ui{
      "hostile", "figures", "tile",
      std::string(figures) + R"(<span class="pv-badge">ok</span><ul class="pv-timeline"><li>up</li></ul>)", std::nullopt});
  host_->emit_to("bar", "plugin-ui-bar", doorbell(store));
  ASSERT_TRUE(run_until([&] { return read()["sheets"] == 2; })) << read();
  const auto badge = read();
  EXPECT_EQ(badge["timeline"], "none") << badge;
  EXPECT_EQ(badge["tall"], true) << badge;
}

}  // namespace
