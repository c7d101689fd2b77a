#pragma once
// Scripts that the bridge adds to the top frame of our own pages, before any page script runs.
#include <string_view>

namespace pelmoran::host::injected {

// Placeholders replaced by JSON string literals when the script is built for one page load.
inline constexpr std::string_view kTokenPlaceholder = "__PELMORAN_TOKEN__";
inline constexpr std::string_view kLabelPlaceholder = "__PELMORAN_LABEL__";
inline constexpr std::string_view kHandlerName = "pelmoranIpc";

// window.__PELMORAN_IPC__ = { label, invoke, listen, unlisten }, frozen and not writable.
// Every message carries this load's token; answers come back as a JSON envelope text
// {"ok": value} or {"err": value}. Events arrive through __PELMORAN_IPC_EVENT__(token, name,
// payload text), which only takes calls that carry the same token.
inline constexpr std::string_view kBridgeScript = R"JS((function (token, label) {
  "use strict";
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, "__PELMORAN_IPC__")) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.pelmoranIpc;
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var hasOwn = Object.prototype.hasOwnProperty;
  var listeners = new Map();
  var nextId = 1;

  function bytesToBase64(bytes) {
    var text = "";
    for (var i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }

  function errorValue(e) {
    if (typeof e === "string") return e;
    if (e && typeof e.message === "string") return e.message;
    return String(e);
  }

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var message = { t: token, c: String(cmd) };
      if (args instanceof ArrayBuffer) {
        message.b = bytesToBase64(new Uint8Array(args));
      } else if (ArrayBuffer.isView(args)) {
        message.b = bytesToBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
      } else {
        message.a = args === undefined ? {} : args;
      }
      var text;
      try {
        text = stringify(message);
      } catch (e) {
        reject(errorValue(e));
        return;
      }
      post(text).then(function (answer) {
        var envelope;
        try {
          envelope = parse(answer);
        } catch (e) {
          reject("malformed answer to " + message.c);
          return;
        }
        if (hasOwn.call(envelope, "ok")) resolve(envelope.ok);
        else reject(envelope.err);
      }, function (e) {
        reject(errorValue(e));
      });
    });
  }

  function listen(event, callback) {
    if (typeof callback !== "function") throw new TypeError("listener must be a function");
    var name = String(event);
    var id = nextId++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, callback);
    return id;
  }

  function unlisten(event, id) {
    var name = String(event);
    var forEvent = listeners.get(name);
    if (!forEvent) return;
    forEvent.delete(id);
    if (forEvent.size === 0) listeners.delete(name);
  }

  function deliver(t, event, payloadText) {
    if (t !== token) return false;
    var forEvent = listeners.get(event);
    if (!forEvent) return true;
    var payload;
    try {
      payload = parse(payloadText);
    } catch (e) {
      return false;
    }
    Array.from(forEvent.values()).forEach(function (callback) {
      try {
        callback(payload);
      } catch (e) {
        setTimeout(function () { throw e; });
      }
    });
    return true;
  }

  var bridge = Object.freeze({ label: label, invoke: invoke, listen: listen, unlisten: unlisten });
  Object.defineProperty(window, "__PELMORAN_IPC__", { value: bridge, writable: false, configurable: false, enumerable: false });
  Object.defineProperty(window, "__PELMORAN_IPC_EVENT__", { value: deliver, writable: false, configurable: false, enumerable: false });
})(__PELMORAN_TOKEN__, __PELMORAN_LABEL__);
)JS";

// How the bridge hands an event to the page: a function body called with t, e and p as
// argument values (never spliced into the text).
inline constexpr std::string_view kDeliverEventBody =
    "var d = window.__PELMORAN_IPC_EVENT__; return typeof d === 'function' ? d(t, e, p) : false;";

// Dragging the frameless window: a press of the main button (single or double click) walks from
// the pressed element up, looking for the attribute that marks the page's drag regions (the custom
// title bar; web/core/nativeBridge.ts names it for the page). An element without the attribute that is a control ends
// the walk without a drag; the attribute "false" ends it too; "deep" makes any press inside a drag; a bare or "true"
// attribute makes a drag only of a press on the element itself.
inline constexpr std::string_view kDragScript = R"JS((function () {
  "use strict";
  if (window.top !== window) return;
  var ATTR = "data-pelmoran-drag-region";
  var CONTROL_TAGS = ["a", "button", "input", "select", "textarea", "label", "summary"];
  var CONTROL_ROLES = ["button", "link", "menuitem", "tab", "checkbox", "radio", "switch", "option"];

  function isControl(el) {
    if (CONTROL_TAGS.indexOf(String(el.localName).toLowerCase()) >= 0) return true;
    if (el.isContentEditable) return true;
    if (el.hasAttribute("tabindex") && el.tabIndex !== -1) return true;
    var role = (el.getAttribute("role") || "").trim().toLowerCase().split(/\s+/)[0];
    return CONTROL_ROLES.indexOf(role) >= 0;
  }

  function isDragPress(target) {
    var pressed = target instanceof Element ? target : null;
    for (var el = pressed; el; el = el.parentElement) {
      var value = el.getAttribute(ATTR);
      if (value === "false") return false;
      if (value === "deep") return true;
      if (value === "" || value === "true") return el === pressed;
      if (isControl(el)) return false;
    }
    return false;
  }

  document.addEventListener("mousedown", function (event) {
    if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return;
    if (!isDragPress(event.target)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    var bridge = window.__PELMORAN_IPC__;
    if (!bridge) return;
    var command = event.detail === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging";
    bridge.invoke(command).catch(function () {});
  });
})();
)JS";

}  // namespace pelmoran::host::injected
