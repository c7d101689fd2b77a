// How the grants check reads the pages' calls: keys charged to the windows whose pages load them,
// and every name put together at run time refused, since no check could follow it.
import { join } from "node:path";
import { describe, expect, it } from "vitest";
// @ts-expect-error: a plain script of the build's tools, without types
import { callsOf } from "./page-calls.mjs";
import { filesOfWindow, web } from "./pageModules.mjs";

describe("the pages' calls", () => {
  it.each([
    [
      'invokeNative<null>("plugin:window|minimize");',
      [{ key: "plugin:window|minimize", window: "notify", where: "web/x.ts:1" }],
    ],
    [
      'const key = ["plugin", "window|set_title"].join(":");\ninvokeNative(key);',
      [{ fault: "calls invokeNative with a name not written out (key)", where: "web/x.ts:2" }],
    ],
    [
      "invokeNative(`plugin:window|${action}`);",
      [
        { fault: "builds a plugin: key at run time (`plugin:window|${action}`)", where: "web/x.ts:1" },
        { fault: "calls invokeNative with a name not written out (`plugin:window|${action}`)", where: "web/x.ts:1" },
      ],
    ],
    ["function command<T>(name: NativeCommand) {\n  return invokeNative<T>(name);\n}", []],
    [
      "function command<T>(name: string) {\n  return invokeNative<T>(name);\n}",
      [{ fault: "calls invokeNative with a name not written out (name)", where: "web/x.ts:2" }],
    ],
  ])("%j gives %j", (text, expected) => {
    expect(callsOf(join(web, "x.ts"), "notify", text)).toEqual(expected);
  });

  it("follows each window's imports, not its folders", () => {
    const main = filesOfWindow("main");
    const notify = filesOfWindow("notify");
    expect(main.has(join(web, "core/nativePlugins.ts"))).toBe(true);
    expect(notify.has(join(web, "notify/NotifyWindow.tsx"))).toBe(true);
    expect(notify.has(join(web, "core/popup/card.ts"))).toBe(true);
    expect(notify.has(join(web, "core/nativePlugins.ts"))).toBe(false);
  }, 60_000); // it parses the whole page
});
