// Stands in for the desktop host inside the page: a bridge of the contract's shape
// (src/ipc/contract.ts) with a window label, scripted answers and a hook the test uses to
// deliver events. Loaded with addInitScript.
(() => {
  const label = window.__fakeHostLabel;
  if (!label) return;
  const handlers = new Map();
  const calls = [];
  const layout = { monitor: null, position: 'bottom', variant: 'split', dividerRatio: 0.5, primaryZone: 'plugins', width: 'full', margin: 8, maxWidth: 0, behavior: 'reserve', yieldToFullscreen: true };
  const answers = {
    get_surface_context: () => ({ role: label, workAreaWidth: 1280, workAreaHeight: 760, settingsOpen: false }),
    get_ui_state: () => ({
      locale: {}, language: 'en', theme: {}, themeName: 'default', layout, zOrder: 'top',
      appearance: { barChrome: 'card', tileChrome: 'flat', shortcutAlign: 'center', pluginAlign: 'center', pluginAccent: 'theme', tokens: {} },
      popups: { enabled: true, position: 'bottom-right' }, settingsWindow: { width: 960, height: 680, x: null, y: null },
      shortcuts: { pinned: [], labels: 'right', iconSize: 32, labelSize: 12, entries: [] },
      pluginsHidden: [], pluginsDeactivated: [], effects: { hoverMagnify: { enabled: true, scale: 1.25, neighbors: 2 }, hoverPeek: { enabled: true, delayMs: 400 } },
      pluginOrder: [], plugins: {}, legalRequired: false, memoryProbe: null,
    }),
    get_plugins: () => [],
    get_plugin_ui: () => [],
    take_plugin_ui: () => [],
    get_runtime_status: () => ({ state: 'ready' }),
    get_system_settings: () => ({ updateChannel: 'app' }),
    store_overview: () => ({ entries: [] }),
    list_themes: () => [],
  };
  // A test may script answers before the page loads: each gets the arguments and the default answer.
  for (const [name, answer] of Object.entries(window.__fakeHostAnswers ?? {})) {
    const base = answers[name];
    answers[name] = (args) => answer(args, base ? base(args) : null);
  }
  window.__PLIVOR__ = {
    label,
    invoke(command, args) {
      calls.push({ command, args, at: performance.now() });
      const answer = answers[command];
      return Promise.resolve(answer ? answer(args) : null);
    },
    listen(event, handler) {
      const set = handlers.get(event) ?? new Set();
      set.add(handler);
      handlers.set(event, set);
      return Promise.resolve(() => set.delete(handler));
    },
    emit: () => Promise.resolve(null),
    onDragDrop: () => Promise.resolve(() => {}),
    convertFileSrc: (path) => path,
  };
  window.__fakeHost = {
    calls,
    deliver(event, payload) {
      for (const h of [...(handlers.get(event) ?? [])]) h({ event, payload });
    },
  };
})();
