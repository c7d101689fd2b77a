// The probe page of the main window: listens to native events through the bridge the way the
// front end does, records presses that reach it, and offers the script a way to call commands.
(function () {
  "use strict";
  var ipc = window.__PELMORAN_IPC__;
  var probe = { bridge: !!ipc, links: [], popups: [], presses: [] };
  window.shellProbe = probe;

  function show() {
    document.title = "links=" + probe.links.length + " presses=" + probe.presses.length;
    var log = document.getElementById("log");
    if (log) log.textContent = JSON.stringify({ links: probe.links, presses: probe.presses }, null, 2);
  }

  // Answers of a command as a value the script can compare: {ok: value} or {err: value}.
  probe.invoke = function (command, args) {
    return ipc.invoke(command, args).then(
      function (value) { return { ok: value === undefined ? null : value }; },
      function (error) { return { err: error }; },
    );
  };

  if (ipc) {
    ipc.listen("deep-link", function (payload) { probe.links.push(payload); show(); });
    // Only the notification window is sent popups: this list stays empty.
    ipc.listen("popup", function (payload) { probe.popups.push(payload); });
  }
  document.addEventListener("mousedown", function (event) {
    probe.presses.push({ x: event.clientX, y: event.clientY, button: event.button });
    show();
  }, true);
  document.addEventListener("DOMContentLoaded", show);
})();
