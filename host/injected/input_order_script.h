#pragma once
// Tells the native side which input the page has received, so that it can keep keys and clicks
// in order (host/input_order.h). Runs before any page script: its listeners come first.
#include <string_view>

namespace pelmoran::host::injected {

inline constexpr std::string_view kInputHandlerName = "pelmoranInput";

inline constexpr std::string_view kInputOrderScript = R"JS((function () {
  "use strict";
  if (window.top !== window) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.pelmoranInput;
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  window.addEventListener("keydown", function () { post("k"); }, true);
  window.addEventListener("mousedown", function () { post("p"); }, true);
  // Input inside a frame is never seen here: say when the focus goes into one and comes back.
  function inSubframe() {
    var el = document.activeElement;
    return !!el && /^(IFRAME|FRAME|OBJECT|EMBED)$/.test(el.nodeName);
  }
  window.addEventListener("blur", function (event) {
    if (event.target !== window) return;
    if (inSubframe()) post("f");
    else setTimeout(function () { if (inSubframe()) post("f"); }, 0);
  }, true);
  window.addEventListener("focus", function () { if (!inSubframe()) post("t"); }, true);
})();)JS";

}  // namespace pelmoran::host::injected
