#pragma once
// Tells the native side where the notification page draws its cards (the elements it marks with
// data-card-id), whenever that changes: without a compositing manager the window is cut down to
// them (host/card_shape.h). A card counts once it is wholly opaque: one fading in or out could
// only be drawn over black there. Also how many cards the page keeps: each but those whose own
// style takes them to transparent, which are leaving (a window made anew shows the kept ones
// again, host/notify_cards.h).
#include <string_view>

namespace pelmoran::host::injected {

inline constexpr std::string_view kCardShapeHandlerName = "pelmoranCards";

inline constexpr std::string_view kCardShapeScript = R"JS((function () {
  "use strict";
  if (window.top !== window) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.pelmoranCards;
  if (!handler) return;
  var last = "";
  var pending = false;
  var fading = false;
  function measure() {
    var cards = [];
    var held = 0;
    fading = false;
    var list = document.querySelectorAll("[data-card-id]");
    for (var i = 0; i < list.length; i++) {
      if (list[i].style.opacity !== "0") held++;
      var style = getComputedStyle(list[i]);
      var opacity = parseFloat(style.opacity);
      if (opacity > 0.01 && opacity < 0.99) fading = true;
      if (!(opacity >= 0.99)) continue;
      var r = list[i].getBoundingClientRect();
      if (r.width <= 0 || r.height <= 0) continue;
      cards.push([r.left, r.top, r.width, r.height, parseFloat(style.borderTopLeftRadius) || 0]);
    }
    // innerWidth is a whole number of CSS pixels; the window's width over it is the page's scale
    // only where the scale divides the window evenly. The root box holds the page's own width.
    var width = document.documentElement.getBoundingClientRect().width;
    if (!(width > 0)) width = window.innerWidth;
    var text = JSON.stringify({ width: width, cards: cards, held: held });
    if (text === last) return;
    last = text;
    handler.postMessage(text);
  }
  function moving() {
    if (fading) return true;
    var all = document.getAnimations ? document.getAnimations() : [];
    for (var i = 0; i < all.length; i++) {
      if (all[i].playState === "running" || all[i].playState === "pending") return true;
    }
    return false;
  }
  function frame() {
    pending = false;
    // After this frame is drawn: a card the window uncovers already shows.
    setTimeout(function () {
      measure();
      if (moving()) follow();
    }, 0);
  }
  function follow() {
    if (pending) return;
    pending = true;
    requestAnimationFrame(frame);
  }
  function changed() {
    // A card gone or going leaves the window at once; one coming in waits for its frame.
    measure();
    follow();
  }
  new MutationObserver(changed).observe(document, { childList: true, subtree: true, attributes: true });
  window.addEventListener("resize", changed);
  if (document.fonts) document.fonts.addEventListener("loadingdone", changed);
})();)JS";

}  // namespace pelmoran::host::injected
