import { describe, expect, it } from "vitest";

import { clientName, isLinux, isLinuxAgent, osName, platformId, updateTarget } from "./platform";

describe("platform constants", () => {
  it.each([
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/120.0", false],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)", true],
    ["Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36", false],
    ["Mozilla/5.0 (linux) AppleWebKit/537.36 jsdom/29", false],
    ["", false],
  ])("%j is Linux: %s", (agent, expected) => {
    expect(isLinuxAgent(agent)).toBe(expected);
  });

  it("agree with each other for this page", () => {
    expect([platformId, osName, updateTarget]).toEqual(
      isLinux ? ["linux-x64", "Linux", "linux-x86_64"] : ["windows-x64", "Windows", "windows-x86_64"],
    );
    expect(clientName).toBe("launcher");
  });
});
