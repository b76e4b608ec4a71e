/*
 * Runs the injected bridge script in bare JavaScriptCore contexts, without a web view, and reads
 * its effects back as text. Each Page builds a fake window and message channel, injects the
 * script, and then plays the page's own scripts through run. The tests cover who gets the bridge,
 * how it holds up when later scripts replace built-ins, and how events reach listeners. State
 * lives in JavaScript globals, so the order of run calls within a test matters.
 */
#include "app/host/bridge_script.hpp"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <span>
#include <string>
#include <vector>

namespace {

using namespace plivor::app::host;

constexpr const char* secret = "5ec4e75ec4e75ec4e75ec4e75ec4e75ec4e75ec4e75ec4e75ec4e75ec4e7aaaa";
constexpr const char* key = "de11fe4yde11fe4yde11fe4yde11fe4y";

// A page as the injected script meets it at document start: the window, its location and the
// host's message channel, which records what it is sent and answers {"ok": <the command>}.
class Page {
 public:
  explicit Page(const std::string& origin_setup, std::span<const std::string> unavailable_fonts = {})
      : js_(jsc_context_new_with_virtual_machine(machine())) {
    // The fake host keeps its own parse and stringify, so a test can replace the JSON functions
    // without changing what the host answers. origin_setup comes last, so it can override
    // window.top to play a frame.
    run("var window = this; window.top = window; var console = { error() {} }; var sent = [];"
        "var hostParse = JSON.parse, hostStringify = JSON.stringify;"
        "window.webkit = { messageHandlers: { plivor: { postMessage(m) { sent.push(m);"
        "  return Promise.resolve(hostStringify({ ok: hostParse(m).cmd })); } } } };" +
        origin_setup);
    run(bridge_script("bar", secret, key, unavailable_fonts));
  }
  ~Page() { g_object_unref(js_); }
  // One machine for the whole run: tearing a JavaScriptCore machine down trips the sanitizer's
  // type check inside the library's own code.
  static JSCVirtualMachine* machine() {
    static JSCVirtualMachine* vm = jsc_virtual_machine_new();
    return vm;
  }
  // Evaluates in the page's global scope, so a var declared in one call is there for the next. The
  // result comes back as text, with a missing value as "undefined"; a thrown exception replaces it
  // and is cleared, so that the next call does not report it again.
  std::string run(const std::string& code) {
    JSCValue* v = jsc_context_evaluate(js_, code.c_str(), static_cast<gssize>(code.size()));
    char* text = jsc_value_to_string(v);
    std::string out = text ? text : "";
    g_free(text);
    g_object_unref(v);
    if (JSCException* e = jsc_context_get_exception(js_)) {
      out = std::string("exception: ") + jsc_exception_get_message(e);
      jsc_context_clear_exception(js_);
    }
    return out;
  }

 private:
  JSCContext* js_;
};

constexpr const char* app_origin_page = "var location = { protocol: 'plivor:', host: 'localhost' };";

TEST(BridgeScript, OnlyTheTopPageOfExactlyTheAppOriginGetsIt) {
  struct Case {
    std::string setup;
    bool bridged;
  } cases[] = {
      {app_origin_page, true},
      {"var location = { protocol: 'plivor:', host: 'localhost:8080' };", false},
      {"var location = { protocol: 'http:', host: 'localhost' };", false},
      {"var location = { protocol: 'asset:', host: 'localhost' };", false},
      {std::string(app_origin_page) + "window.top = {};", false},  // a frame
  };
  for (const auto& c : cases) {
    Page page(c.setup);
    EXPECT_EQ(page.run("typeof window.__PLIVOR__"), c.bridged ? "object" : "undefined") << c.setup;
    EXPECT_EQ(page.run("typeof window.__PLIVOR_DELIVER__"), c.bridged ? "function" : "undefined") << c.setup;
  }
}

TEST(BridgeScript, CarriesTheFontsJudgedUnavailableAsAFrozenList) {
  const std::vector<std::string> fonts{"Segoe UI", "It's \"quoted\""};
  Page page(app_origin_page, fonts);
  page.run("var api = window.__PLIVOR__;");
  EXPECT_EQ(page.run("JSON.stringify(api.unavailableFonts)"), R"(["Segoe UI","It's \"quoted\""])");
  EXPECT_EQ(page.run("Object.isFrozen(api.unavailableFonts)"), "true");
  Page none(app_origin_page);
  EXPECT_EQ(none.run("JSON.stringify(window.__PLIVOR__.unavailableFonts)"), "[]");
}

TEST(BridgeScript, IsHandedOutOnceAndNeverShowsTheSecret) {
  Page page(app_origin_page);
  // This read uses up the property, so the object must be kept in `api` for the calls that follow.
  page.run("var api = window.__PLIVOR__;");
  EXPECT_EQ(page.run("api.label"), "bar");
  EXPECT_EQ(page.run("typeof window.__PLIVOR__"), "undefined") << "a second reader (a frame) finds nothing";
  // A later script wraps what the bridge would use and watches everything passing through.
  page.run(
      "var seen = [];"
      "var realStringify = JSON.stringify;"
      "JSON.stringify = function (v) { var t = realStringify(v); seen.push(t); return t; };"
      "JSON.parse = function (t) { seen.push(t); return {}; };"
      "Promise.prototype.then = (function (orig) { return function (a, b) { seen.push('then'); return orig.call(this, a, b); }; })(Promise.prototype.then);"
      "window.webkit.messageHandlers.plivor.postMessage = function (m) { seen.push(m); return Promise.resolve('{}'); };"
      "var answer; api.invoke('get_ui_state', { from: 'page' }).then(function (v) { answer = v; });");
  // The promise callbacks ran before the previous run call returned, so a separate call can read
  // `answer`. The replaced parser gives {} and the replaced channel '{}', neither of which holds
  // the command's name.
  EXPECT_EQ(page.run("answer"), "get_ui_state") << "the captured channel and parser answered";
  EXPECT_EQ(page.run("seen.some(function (t) { return String(t).indexOf('" + std::string(secret) + "') >= 0; })"),
            "false");
  // `sent` grows only in the original postMessage, so one entry shows that the call went through
  // it.
  EXPECT_EQ(page.run("sent.length"), "1");
  EXPECT_EQ(page.run("sent[0].indexOf('" + std::string(secret) + "') > 0"), "true") << "the host still gets it";
  EXPECT_EQ(page.run("Object.getOwnPropertyDescriptor(window, '__PLIVOR_DELIVER__').writable"), "false");
}

TEST(BridgeScript, DeliversByKeyAndTarget) {
  Page page(app_origin_page);
  page.run("var api = window.__PLIVOR__; var got = [];"
           "api.listen('ping', function (e) { got.push('any:' + e.payload); });"
           "api.listen('ping', function (e) { got.push('bar:' + e.payload); }, 'bar');");
  // The key does not match, so payload 1 reaches neither listener.
  page.run(event_delivery_script("wrong-key", "ping", "1", std::nullopt));
  page.run(event_delivery_script(key, "ping", "2", std::nullopt));
  page.run(event_delivery_script(key, "ping", "3", std::string("bar")));
  page.run(event_delivery_script(key, "pong", "4", std::nullopt));
  // Payload 2 has no target and reaches only the listener without one; 3 is aimed at "bar" and
  // reaches both, in the order they were added; 4 has no listener.
  EXPECT_EQ(page.run("got.join(',')"), "any:2,any:3,bar:3");
  EXPECT_EQ(page.run("sent.map(function (m) { return JSON.parse(m).cmd; }).join(',')"), "plugin:event|listen")
      << "one registration per event name";
  page.run("api.emit('e', 1); api.emit('e', 2, 'settings');");
  // slice(1) skips the listen message. Without a target the message has no target field; with one
  // the command itself changes to emit_to.
  EXPECT_EQ(page.run("sent.slice(1).map(function (m) { var o = JSON.parse(m); return o.cmd + ' ' + JSON.stringify(o.args); }).join(';')"),
            R"(plugin:event|emit {"event":"e","payload":1};plugin:event|emit_to {"target":"settings","event":"e","payload":2})");
}

TEST(BridgeScript, EventDeliveryQuotesItsText) {
  // Key, name and target are quoted as JavaScript strings, while the payload goes in as it stands,
  // so it must already be valid JSON.
  EXPECT_EQ(event_delivery_script("k", "e\"v", "{\"x\":1}", std::string("bar")),
            R"(window.__PLIVOR_DELIVER__ && window.__PLIVOR_DELIVER__("k", "e\"v", {"x":1}, "bar");)");
}

}  // namespace

// JavaScriptCore keeps process-lifetime caches that the leak checker would report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libjavascriptcoregtk\n"; }
