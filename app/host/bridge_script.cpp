#include "app/host/bridge_script.hpp"

#include "app/host/host_operations.hpp"

#include <nlohmann/json.hpp>

namespace plivor::app::host {

namespace {
std::string js_string(std::string_view s) {
  return nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace

std::string bridge_script(std::string_view label, std::string_view secret, std::string_view delivery_key) {
  // Runs at document start, before any script of the page. The page claims the bridge once
  // (window.__PLIVOR__ disappears on first read), so no frame created later can reach it, and
  // the functions that see the secret are the ones taken here, not what the page may put in
  // their place.
  std::string script = R"JS((function () {
  "use strict";
  if (window.top !== window || location.protocol !== "plivor:" || location.host !== "localhost") return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.plivor;
  if (!channel) return;
  const post = Function.prototype.bind.call(channel.postMessage, channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const then = Function.prototype.call.bind(Promise.prototype.then);
  const hasOwn = Function.prototype.call.bind(Object.prototype.hasOwnProperty);
  const defineProperty = Object.defineProperty;
  const freeze = Object.freeze;
  const create = Object.create;
  const PromiseType = Promise;
  const encode = encodeURIComponent;
  const secret = __SECRET__;
  const deliveryKey = __KEY__;
  const label = __LABEL__;
  const dragDrop = __DRAG_DROP__;
  const registry = create(null);
  let nextId = 1;

  function call(cmd, args) {
    let message;
    try {
      message = "{\"secret\":" + stringify(secret) + ",\"cmd\":" + stringify(String(cmd)) + ",\"args\":" +
        stringify(args === undefined ? {} : args) + "}";
    } catch (e) {
      return new PromiseType((resolve, reject) => reject(String(e)));
    }
    return then(post(message), (text) => {
      const answer = parse(text);
      if (hasOwn(answer, "error")) throw answer.error;
      return answer.ok;
    });
  }

  function listen(event, handler, target) {
    if (typeof handler !== "function") return new PromiseType((resolve, reject) => reject("listen needs a function"));
    if (target !== undefined && target !== null && typeof target !== "string")
      return new PromiseType((resolve, reject) => reject("listen: the target is a window label"));
    event = String(event);
    let entry = registry[event];
    const first = !entry;
    if (first) entry = registry[event] = { count: 0, handlers: create(null) };
    const id = nextId++;
    entry.handlers[id] = { fn: handler, target: target === null ? undefined : target };
    entry.count++;
    const registered = first ? call("plugin:event|listen", { event }) : new PromiseType((resolve) => resolve(null));
    return then(registered, () => () => {
      if (!(id in entry.handlers)) return new PromiseType((resolve) => resolve(null));
      delete entry.handlers[id];
      entry.count--;
      if (entry.count === 0 && registry[event] === entry) {
        delete registry[event];
        return call("plugin:event|unlisten", { event });
      }
      return new PromiseType((resolve) => resolve(null));
    });
  }

  const api = freeze({
    label,
    invoke: (cmd, args) => call(cmd, args),
    listen,
    emit(event, payload, target) {
      payload = payload === undefined ? null : payload;
      if (target === undefined || target === null) return call("plugin:event|emit", { event, payload });
      return call("plugin:event|emit_to", { target, event, payload });
    },
    onDragDrop: (handler) => listen(dragDrop, (e) => handler(e.payload), label),
    convertFileSrc: (path) => "asset://localhost" + String(path).split("/").map(encode).join("/"),
  });
  defineProperty(window, "__PLIVOR__", {
    configurable: true,
    get() {
      delete window.__PLIVOR__;
      return api;
    },
  });
  defineProperty(window, "__PLIVOR_DELIVER__", {
    value(key, event, payload, addressed) {
      if (key !== deliveryKey) return;
      const entry = registry[event];
      if (!entry) return;
      for (const id in entry.handlers) {
        const h = entry.handlers[id];
        // A listener with a target hears only what was sent to that window.
        if (h.target !== undefined && h.target !== addressed) continue;
        try { h.fn({ event, payload }); } catch (e) { console.error(e); }
      }
    },
  });
})();)JS";
  auto replace = [&](std::string_view key, const std::string& value) {
    script.replace(script.find(key), key.size(), value);
  };
  replace("__SECRET__", js_string(secret));
  replace("__KEY__", js_string(delivery_key));
  replace("__LABEL__", js_string(label));
  replace("__DRAG_DROP__", js_string(drag_drop_event));
  return script;
}

std::string event_delivery_script(std::string_view delivery_key, std::string_view event,
                                  const std::string& payload_json, const std::optional<std::string>& addressed_to) {
  return "window.__PLIVOR_DELIVER__ && window.__PLIVOR_DELIVER__(" + js_string(delivery_key) + ", " +
         js_string(event) + ", " + payload_json + ", " + (addressed_to ? js_string(*addressed_to) : "null") + ");";
}

}  // namespace plivor::app::host
