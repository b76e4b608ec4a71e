#include "app/host/bridge_script.hpp"

#include <nlohmann/json.hpp>

namespace plivor::app::host {

namespace {
std::string js_string(std::string_view s) {
  return nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace

std::string bridge_script(std::string_view label, std::string_view secret) {
  // The secret stays in this closure: frames of other origins have their own globals and never
  // see it, and the host refuses any message without it.
  std::string script = R"JS((function () {
  "use strict";
  if (window.__PLIVOR__ || !window.webkit || !window.webkit.messageHandlers) return;
  const channel = window.webkit.messageHandlers.plivor;
  const secret = __SECRET__;
  const listeners = new Map();
  let nextId = 1;
  function call(cmd, args) {
    const message = JSON.stringify({ secret, cmd, args: args === undefined ? {} : args });
    return channel.postMessage(message).then((text) => {
      const answer = JSON.parse(text);
      if (Object.prototype.hasOwnProperty.call(answer, "error")) throw answer.error;
      return answer.ok;
    });
  }
  const api = {
    label: __LABEL__,
    invoke: (cmd, args) => call(cmd, args),
    listen(event, handler) {
      let set = listeners.get(event);
      const first = !set;
      if (!set) { set = new Map(); listeners.set(event, set); }
      const id = nextId++;
      set.set(id, handler);
      const registered = first ? call("plugin:event|listen", { event }) : Promise.resolve(null);
      return registered.then(() => () => {
        set.delete(id);
        if (set.size === 0 && listeners.get(event) === set) {
          listeners.delete(event);
          return call("plugin:event|unlisten", { event });
        }
        return Promise.resolve(null);
      });
    },
    emit: (event, payload) => call("plugin:event|emit", { event, payload: payload === undefined ? null : payload }),
    emitTo: (target, event, payload) =>
      call("plugin:event|emit_to", { target, event, payload: payload === undefined ? null : payload }),
    convertFileSrc: (path) => "asset://localhost" + String(path).split("/").map(encodeURIComponent).join("/"),
  };
  Object.defineProperty(window, "__PLIVOR__", { value: Object.freeze(api) });
  Object.defineProperty(window, "__PLIVOR_DELIVER__", {
    value(event, payload) {
      const set = listeners.get(event);
      if (!set) return;
      for (const handler of Array.from(set.values())) {
        try { handler({ event, payload }); } catch (e) { console.error(e); }
      }
    },
  });
})();)JS";
  auto replace = [&](std::string_view key, const std::string& value) {
    script.replace(script.find(key), key.size(), value);
  };
  replace("__SECRET__", js_string(secret));
  replace("__LABEL__", js_string(label));
  return script;
}

std::string event_delivery_script(std::string_view event, const std::string& payload_json) {
  return "window.__PLIVOR_DELIVER__ && window.__PLIVOR_DELIVER__(" + js_string(event) + ", " + payload_json + ");";
}

}  // namespace plivor::app::host
