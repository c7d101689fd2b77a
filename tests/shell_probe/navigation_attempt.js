// Loaded into the launcher's own page by tests/e2e/window-navigation.sh, it acts as any script of
// the page would, with no user gesture: it sends the window to about:blank at once, and posts a
// form to the loopback listener named in its address when the test sets `navigationAttempt.post`.
// What the page's policy stopped is kept in `navigationAttempt.blocked`.
(function () {
  "use strict";
  var listener = "http://127.0.0.1:" + new URL(document.currentScript.src).searchParams.get("port");
  var attempt = { blocked: [], steps: [], post: false };
  window.navigationAttempt = attempt;
  document.addEventListener("securitypolicyviolation", function (event) {
    attempt.blocked.push(event.effectiveDirective + " " + event.blockedURI);
  });

  location.href = "about:blank";
  attempt.steps.push("about:blank");

  // A timer set here runs without the gesture of the request that put this script in the page.
  var waiting = setInterval(function () {
    if (!attempt.post) return;
    clearInterval(waiting);
    var form = document.createElement("form");
    form.method = "post";
    form.action = listener + "/listen";
    var field = document.createElement("input");
    field.name = "secret";
    field.value = "form body";
    form.append(field);
    document.body.append(form);
    form.submit();
    attempt.steps.push("form");
  }, 50);
})();
