// The object the page reaches the core through, injected before the page's
// own script runs (user scripts are not subject to the page's policy).
#pragma once

namespace caisse::shell {

inline constexpr const char* bridge_script = R"JS((() => {
  const callbacks = new Map();
  let next = 1;
  const handler = window.webkit.messageHandlers.caisse;
  const bridge = Object.freeze({
    assetOrigin: 'asset://localhost',
    transformCallback(fn) {
      const id = next++;
      callbacks.set(id, fn);
      return id;
    },
    // The arguments go as their own JSON text, read by the core as the test
    // host reads a request body; the answer comes back as the core's text,
    // so its keys keep the core's order.
    invoke(cmd, args) {
      const text = JSON.stringify(args === undefined ? {} : args);
      return handler
        .postMessage(JSON.stringify({ cmd: String(cmd), args: text === undefined ? '' : text }))
        .then((answer) => JSON.parse(answer));
    },
    _emit(event, ids) {
      for (const id of ids) {
        const fn = callbacks.get(id);
        if (fn) try { fn({ event, payload: null }); } catch (e) { console.error(e); }
      }
    },
  });
  Object.defineProperty(window, '__CAISSE__', { value: bridge, writable: false, configurable: false });
})();)JS";

}  // namespace caisse::shell
