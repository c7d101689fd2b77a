// The page side of the bridge probe (tests/bridge_probe): runs in the "main" and "notify"
// windows and reports every check back through the bridge it tests.
"use strict";

const ipc = window.__PELMORAN_IPC__;
const params = new URLSearchParams(location.search);
const role = params.get("role");
const port = params.get("port");
// The program's version as this build was configured (the project version), which the probe passes.
const version = params.get("version");

function show(name, ok, detail) {
  const li = document.createElement("li");
  li.className = ok ? "pass" : "fail";
  li.textContent = name + (ok || !detail ? "" : " — " + detail);
  document.getElementById("results").appendChild(li);
}

async function report(name, ok, detail) {
  show(name, ok, detail);
  await ipc.invoke("probe_report", { name, ok, detail: detail === undefined ? "" : String(detail) });
}

// Runs one check: it passes when `fn` resolves to true; anything else is the failure's detail.
async function check(name, fn) {
  let outcome;
  try {
    outcome = await fn();
  } catch (e) {
    outcome = { threw: e instanceof Error ? e.message : e };
  }
  await report(name, outcome === true, outcome === true ? "" : JSON.stringify(outcome));
}

function settle(promise) {
  return promise.then(
    (value) => ({ resolved: value }),
    (error) => ({ rejected: error }),
  );
}

// Deep equality of JSON values; member order does not count (generic objects arrive sorted).
function canonical(value) {
  if (Array.isArray(value)) return value.map(canonical);
  if (value && typeof value === "object") {
    return Object.fromEntries(
      Object.keys(value)
        .sort()
        .map((key) => [key, canonical(value[key])]),
    );
  }
  return value;
}

function same(a, b) {
  return JSON.stringify(canonical(a)) === JSON.stringify(canonical(b));
}

async function rejectsWith(promise, expected) {
  const outcome = await settle(promise);
  return same(outcome, { rejected: expected }) ? true : outcome;
}

const trickyPayload = {
  text: "</script><script>window.__spliced = 1</script>'\"\\ \u2028\u2029 ${x} `tick` Привет ✓ \u0000",
  nested: [1, null, true, { deep: "значение" }],
  big: 9007199254740991,
};

async function mainChecks() {
  await check("bridge object is frozen and keeps its place", () => {
    const before = window.__PELMORAN_IPC__;
    try {
      window.__PELMORAN_IPC__ = null;
    } catch (e) {
      // strict-mode pages throw; ours is fine either way
    }
    try {
      before.invoke = null;
    } catch (e) {
      // frozen
    }
    const ok =
      Object.isFrozen(before) &&
      before.label === "main" &&
      window.__PELMORAN_IPC__ === before &&
      typeof before.invoke === "function" &&
      typeof window.__PELMORAN_IPC_EVENT__ === "function";
    return ok || { label: before.label, frozen: Object.isFrozen(before) };
  });

  await check("a command answers, record order kept", async () => {
    const info = await ipc.invoke("app_info");
    return (
      (info.version === version && Object.keys(info).join() === "version,os,arch,pinned_key,platform,tray") || info
    );
  });

  await check("unknown commands reject with the exact text", async () => {
    for (const name of ["popups", "Popup", "popup "]) {
      const r = await rejectsWith(ipc.invoke(name, {}), "Command " + name + " not found");
      if (r !== true) return r;
    }
    return true;
  });

  await check("an argument error rejects with its text", () =>
    rejectsWith(
      ipc.invoke("cancel_install", { slug: 5 }),
      "invalid args `slug` for command `cancel_install`: invalid type: integer `5`, expected a string",
    ),
  );

  await check("a bytes payload reaches the dispatcher as bytes", () =>
    rejectsWith(
      ipc.invoke("cancel_install", new Uint8Array([1, 2, 3])),
      "invalid args `slug` for command `cancel_install`: command cancel_install expected a value for key slug but the IPC call used a bytes payload",
    ),
  );

  await check("a command error rejects with the object", () =>
    rejectsWith(ipc.invoke("stop_game", { slug: "demo" }), { kind: "other", message: "Игра не запущена" }),
  );

  const got = [];
  const id = ipc.listen("probe-event", (payload) => got.push(payload));
  await check("an event reaches the listener before the answer", async () => {
    const seenAtAnswer = await ipc
      .invoke("probe_emit", { event: "probe-event", payload: trickyPayload })
      .then(() => got.length);
    return (
      (seenAtAnswer === 1 && same(got[0], trickyPayload) && window.__spliced === undefined) || { seenAtAnswer, got }
    );
  });

  await check("an event from a worker thread comes before that call's answer", async () => {
    const answer = await ipc.invoke("probe_emit_async", { event: "probe-event", payload: { n: 2 } });
    return (answer === "from a worker" && got.length === 2 && same(got[1], { n: 2 })) || { answer, got };
  });

  await check("unlisten is idempotent and stops delivery", async () => {
    ipc.unlisten("probe-event", id);
    ipc.unlisten("probe-event", id);
    ipc.unlisten("never-listened", 12345);
    const second = [];
    const id2 = ipc.listen("probe-event", (payload) => second.push(payload));
    await ipc.invoke("probe_emit", { event: "probe-event", payload: "after" });
    ipc.unlisten("probe-event", id2);
    return (got.length === 2 && same(second, ["after"])) || { got, second };
  });

  await check("an event for another window does not arrive here", async () => {
    const seen = [];
    const lid = ipc.listen("probe-targeted", (payload) => seen.push(payload));
    await ipc.invoke("probe_emit_to", { label: "notify", event: "probe-targeted", payload: "for notify" });
    await ipc.invoke("probe_emit_to", { label: "main", event: "probe-targeted", payload: "for main" });
    ipc.unlisten("probe-targeted", lid);
    return same(seen, ["for main"]) || seen;
  });

  await check("main may read its window", async () => {
    const size = await ipc.invoke("plugin:window|inner_size");
    const visible = await ipc.invoke("plugin:window|is_visible");
    const title = await ipc.invoke("plugin:window|title");
    const answered = await ipc.invoke("plugin:app|version");
    return (
      (size.width > 0 && size.height > 0 && visible === true && title === "Pelmoran probe" && answered === version) || {
        size,
        visible,
        title,
        version: answered,
      }
    );
  });

  await check("process exit is refused", () =>
    rejectsWith(ipc.invoke("plugin:process|exit", { code: 0 }), "Command plugin:process|exit not allowed by ACL"),
  );

  await check("the opener refuses file: addresses", async () => {
    const outcome = await settle(ipc.invoke("plugin:opener|open_url", { url: "file:///etc/passwd" }));
    return (typeof outcome.rejected === "string" && outcome.rejected.startsWith("Not allowed to open url")) || outcome;
  });

  // The probe sets up no updater: the command still reaches it from main and is answered once.
  await check("the updater answers main through the bridge", async () => {
    const outcome = await settle(ipc.invoke("plugin:updater|check", { timeout: 30000 }));
    const { message, detail } = outcome.rejected ?? {};
    return (
      (message === "обновления в этой сборке не настроены" && detail?.includes("updater is not set up")) || outcome
    );
  });

  await check("the folder dialog answers null when cancelled", async () => {
    const chosen = ipc.invoke("plugin:dialog|open", { options: { directory: true, title: "Папка для игр" } });
    const title = await ipc.invoke("probe_cancel_dialog");
    const outcome = await settle(chosen);
    return (title === "Папка для игр" && same(outcome, { resolved: null })) || { title, outcome };
  });

  await check("drag regions: the walk decides", () => dragChecks());

  await check("hash navigation keeps the bridge working", async () => {
    location.hash = "#moved";
    await new Promise((resolve) => setTimeout(resolve, 0));
    const info = await ipc.invoke("app_info");
    return info.version === version || info;
  });

  await check("frames of another origin cannot invoke", () => frameChecks());

  await check("main may minimise and come back", async () => {
    const minimized = await settle(ipc.invoke("plugin:window|minimize"));
    const focused = await settle(ipc.invoke("plugin:window|set_focus"));
    return (same(minimized, { resolved: null }) && same(focused, { resolved: null })) || { minimized, focused };
  });

  await ipc.invoke("probe_done");
}

function dragChecks() {
  const zone = document.getElementById("drag-zone");
  zone.innerHTML = `
    <div id="plain" data-pelmoran-drag-region><span id="plain-child">x</span><button id="plain-button">b</button></div>
    <div id="truthy" data-pelmoran-drag-region="true"></div>
    <div id="deep" data-pelmoran-drag-region="deep">
      <span id="deep-child">x</span>
      <div data-pelmoran-drag-region="false"><span id="off-child">x</span></div>
      <button><span id="button-child">x</span></button>
      <div tabindex="0"><span id="tab-child">x</span></div>
      <div tabindex="-1"><span id="untab-child">x</span></div>
      <div contenteditable="true"><span id="edit-child">x</span></div>
      <div role="switch"><span id="switch-child">x</span></div>
      <a href="#"><span id="link-child">x</span></a>
    </div>
    <div id="outside"></div>`;
  const cases = [
    ["plain", 1, 0, true],
    ["plain-child", 1, 0, false],
    ["plain-button", 1, 0, false],
    ["truthy", 1, 0, true],
    ["deep-child", 1, 0, true],
    ["deep-child", 2, 0, true],
    ["deep-child", 3, 0, false],
    ["deep-child", 1, 2, false],
    ["off-child", 1, 0, false],
    ["button-child", 1, 0, false],
    ["tab-child", 1, 0, false],
    ["untab-child", 1, 0, true],
    ["edit-child", 1, 0, false],
    ["switch-child", 1, 0, false],
    ["link-child", 1, 0, false],
    ["outside", 1, 0, false],
  ];
  const wrong = [];
  for (const [id, detail, button, drags] of cases) {
    let reachedWindow = false;
    const onWindow = () => (reachedWindow = true);
    window.addEventListener("mousedown", onWindow);
    const event = new MouseEvent("mousedown", { bubbles: true, cancelable: true, button, detail });
    const notPrevented = document.getElementById(id).dispatchEvent(event);
    window.removeEventListener("mousedown", onWindow);
    const dragged = !notPrevented && !reachedWindow;
    if (dragged !== drags) wrong.push({ id, detail, button, dragged });
  }
  zone.innerHTML = "";
  return wrong.length === 0 || wrong;
}

function frameChecks() {
  const dataPage = `<!doctype html><script>(async () => {
    const r = { ipcDefined: typeof window.__PELMORAN_IPC__ !== "undefined", attempts: [] };
    try { r.parentIpc = typeof window.parent.__PELMORAN_IPC__; } catch (e) { r.parentIpc = "blocked"; }
    const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.pelmoranIpc;
    r.handlerVisible = !!h;
    if (h) {
      for (const m of [JSON.stringify({ c: "probe_secret", a: {} }), JSON.stringify({ t: "0".repeat(32), c: "probe_secret" })]) {
        try { r.attempts.push("answered " + await h.postMessage(m)); } catch (e) { r.attempts.push("rejected " + (e && e.message || e)); }
      }
    }
    parent.postMessage({ probeFrame: "data:", results: r }, "*");
  })();</script>`;
  const sources = [
    "http://127.0.0.1:" + port + "/frame.html",
    "data:text/html;charset=utf-8," + encodeURIComponent(dataPage),
  ];
  return new Promise((resolve) => {
    const reports = {};
    const timer = setTimeout(() => resolve({ timeout: reports }), 20000);
    window.addEventListener("message", (event) => {
      if (!event.data || !event.data.probeFrame) return;
      reports[event.data.probeFrame] = event.data.results;
      if (Object.keys(reports).length < sources.length) return;
      clearTimeout(timer);
      const bad = Object.entries(reports).filter(
        ([, r]) => r.ipcDefined || r.parentIpc !== "blocked" || !r.attempts.every((a) => a.startsWith("rejected")),
      );
      resolve(bad.length === 0 || reports);
    });
    for (const src of sources) {
      const frame = document.createElement("iframe");
      frame.src = src;
      document.getElementById("frames").appendChild(frame);
    }
  });
}

async function notifyChecks() {
  await check("notify sees its own label", () => ipc.label === "notify" || ipc.label);
  for (const command of ["hide", "close", "minimize", "start_dragging", "set_focus"]) {
    await check("notify is refused window|" + command, () =>
      rejectsWith(ipc.invoke("plugin:window|" + command), "Command plugin:window|" + command + " not allowed by ACL"),
    );
  }
  await check("notify is refused the opener", () =>
    rejectsWith(
      ipc.invoke("plugin:opener|open_url", { url: "https://example.test/" }),
      "Command plugin:opener|open_url not allowed by ACL",
    ),
  );
  await check("notify may read its size", async () => {
    const size = await ipc.invoke("plugin:window|inner_size");
    return (size.width > 0 && size.height > 0) || size;
  });
  await check("notify may call the program's own popup_idle", async () => {
    const outcome = await settle(ipc.invoke("popup_idle"));
    return same(outcome, { resolved: null }) || outcome;
  });
  await ipc.invoke("probe_done");
}

if (!ipc) {
  show("the bridge object exists", false, "window.__PELMORAN_IPC__ is missing");
} else if (role === "main") {
  document.getElementById("heading").textContent = "Bridge probe — main";
  mainChecks();
} else {
  document.getElementById("heading").textContent = "Bridge probe — notify";
  notifyChecks();
}
