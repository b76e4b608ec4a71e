// The script the host injects into the top frame of each application page: the command, event,
// file-drop and file-source helpers. The file is one function expression; the host calls it with
// the window's label and secrets at document start, before any script of the page. The page
// claims the bridge once (window.__PLIVOR__ disappears on first read), so no frame created later
// can reach it, and the functions that see the secret are the ones taken here, not what the page
// may put in their place.
// @ts-check
(
  /**
   * @param {string} secret proves a command message comes from this script
   * @param {string} deliveryKey proves an event delivery comes from the host
   * @param {string} label the window's label
   * @param {string} dragDrop the event name of file drags over this window
   * @param {string[]} unavailableFonts font family names this machine cannot draw
   */
  function (secret, deliveryKey, label, dragDrop, unavailableFonts) {
    "use strict";
    /** @typedef {{ event: string, payload: unknown }} Delivery */
    /** @typedef {{ fn: (event: Delivery) => void, target: string | undefined }} Handler */
    /** @typedef {{ count: number, handlers: Record<number, Handler> }} Entry */
    /** @type {any} */
    const page = window;
    if (page.top !== page || location.protocol !== "plivor:" || location.host !== "localhost") return;
    const handlers = page.webkit && page.webkit.messageHandlers;
    const channel = handlers && handlers.plivor;
    if (!channel) return;
    /** @type {(message: string) => Promise<string>} */
    const post = Function.prototype.bind.call(channel.postMessage, channel);
    const stringify = JSON.stringify;
    const parse = JSON.parse;
    /** @type {<T, R>(promise: Promise<T>, onFulfilled: (value: T) => R) => Promise<R>} */
    const then = Function.prototype.call.bind(Promise.prototype.then);
    /** @type {(object: object, key: PropertyKey) => boolean} */
    const hasOwn = Function.prototype.call.bind(Object.prototype.hasOwnProperty);
    const defineProperty = Object.defineProperty;
    const freeze = Object.freeze;
    const create = Object.create;
    const PromiseType = Promise;
    const encode = encodeURIComponent;
    /** @type {Record<string, Entry>} */
    const registry = create(null);
    let nextId = 1;
    /** @type {Record<number, (message: unknown) => void>} */
    const callbacks = create(null);
    let nextCallback = 1;

    /** @param {unknown} reason */
    const refused = (reason) => new PromiseType((_resolve, reject) => reject(reason));
    const done = () => new PromiseType((resolve) => resolve(null));

    /**
     * @param {unknown} cmd
     * @param {unknown} args
     */
    function call(cmd, args) {
      let message;
      try {
        message = "{\"secret\":" + stringify(secret) + ",\"cmd\":" + stringify(String(cmd)) + ",\"args\":" +
          stringify(args === undefined ? {} : args) + "}";
      } catch (e) {
        return refused(String(e));
      }
      return then(post(message), (text) => {
        const answer = parse(text);
        if (hasOwn(answer, "error")) throw answer.error;
        return answer.ok;
      });
    }

    /**
     * @param {unknown} name
     * @param {unknown} handler
     * @param {unknown} [target]
     */
    function listen(name, handler, target) {
      if (typeof handler !== "function") return refused("listen needs a function");
      if (target !== undefined && target !== null && typeof target !== "string")
        return refused("listen: the target is a window label");
      const event = String(name);
      let entry = registry[event];
      const first = !entry;
      if (first) entry = registry[event] = { count: 0, handlers: create(null) };
      const id = nextId++;
      entry.handlers[id] = { fn: /** @type {(event: Delivery) => void} */ (handler), target: target === null ? undefined : target };
      entry.count++;
      const registered = first ? call("plugin:event|listen", { event }) : done();
      return then(registered, () => () => {
        if (!(id in entry.handlers)) return done();
        delete entry.handlers[id];
        entry.count--;
        if (entry.count === 0 && registry[event] === entry) {
          delete registry[event];
          return call("plugin:event|unlisten", { event });
        }
        return done();
      });
    }

    const api = freeze({
      label,
      unavailableFonts: freeze(Array.isArray(unavailableFonts) ? unavailableFonts.filter((n) => typeof n === "string") : []),
      /**
       * @param {unknown} cmd
       * @param {unknown} args
       */
      invoke: (cmd, args) => call(cmd, args),
      listen,
      /**
       * @param {unknown} event
       * @param {unknown} payload
       * @param {unknown} [target]
       */
      emit(event, payload, target) {
        payload = payload === undefined ? null : payload;
        if (target === undefined || target === null) return call("plugin:event|emit", { event, payload });
        return call("plugin:event|emit_to", { target, event, payload });
      },
      /** @param {(payload: unknown) => void} handler */
      onDragDrop: (handler) => listen(dragDrop, (/** @type {Delivery} */ e) => handler(e.payload), label),
      /** @param {unknown} path */
      convertFileSrc: (path) => "asset://localhost" + String(path).split("/").map(encode).join("/"),
      /**
       * A channel's callback: the host runs it with {message, index} for each message it sends
       * to the returned id.
       * @param {unknown} fn
       */
      registerCallback(fn) {
        if (typeof fn !== "function") throw new TypeError("registerCallback needs a function");
        const id = nextCallback++;
        callbacks[id] = /** @type {(message: unknown) => void} */ (fn);
        return id;
      },
      /** @param {unknown} id */
      unregisterCallback(id) {
        delete callbacks[/** @type {number} */ (id)];
      },
    });
    defineProperty(page, "__PLIVOR__", {
      configurable: true,
      get() {
        delete page.__PLIVOR__;
        return api;
      },
    });
    /**
     * @param {unknown} id
     * @param {unknown} message
     */
    const runCallback = (id, message) => {
      const fn = callbacks[/** @type {number} */ (id)];
      if (!fn) return;
      try { fn(message); } catch (e) { console.error(e); }
    };
    const ignore = () => {};
    defineProperty(page, "__PLIVOR_CALLBACK__", {
      /**
       * The channel callbacks' runner, for the host alone.
       * @param {unknown} key
       */
      value(key) {
        return key === deliveryKey ? runCallback : ignore;
      },
    });
    defineProperty(page, "__PLIVOR_DELIVER__", {
      /**
       * @param {unknown} key
       * @param {string} event
       * @param {unknown} payload
       * @param {string | null} addressed
       */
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
  }
)
