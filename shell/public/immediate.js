// React's scheduler runs its work in a task of its own. Without setImmediate it posts each such
// task through a MessageChannel, and this engine carries every port message through its network
// process: two process hops, and the wake-ups of both processes, for each render. A message the
// window posts to itself stays in this process. A classic script runs before the page's modules,
// so the scheduler finds it when it starts.
(function () {
  "use strict";
  if (typeof window.setImmediate === "function") return;
  var queue = [];
  var key = "plivor-immediate:" + Math.random().toString(36).slice(2);
  window.addEventListener(
    "message",
    function (event) {
      // The key is this page's own: no frame can post it.
      if (event.data !== key) return;
      event.stopImmediatePropagation();
      var run = queue.shift();
      if (run) run();
    },
    true,
  );
  window.setImmediate = function (callback) {
    if (typeof callback !== "function") throw new TypeError("setImmediate needs a function");
    var args = Array.prototype.slice.call(arguments, 1);
    queue.push(function () {
      callback.apply(undefined, args);
    });
    window.postMessage(key, "*");
  };
})();
