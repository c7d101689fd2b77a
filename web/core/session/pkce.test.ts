import { createHash } from "node:crypto";
import { describe, expect, it } from "vitest";

import { base64Url, codeChallenge, createVerifier } from "./pkce";

describe("browser sign-in proof key", () => {
  // RFC 7636, appendix B.
  const rfcBytes = new Uint8Array([
    116, 24, 223, 180, 151, 153, 224, 37, 79, 250, 96, 125, 216, 173, 187, 186, 22, 212, 37, 77, 105, 214, 191, 240, 91,
    88, 5, 88, 83, 132, 141, 121,
  ]);

  it("encodes and hashes the published example", async () => {
    expect(base64Url(rfcBytes)).toBe("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    await expect(codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")).resolves.toBe(
      "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM",
    );
  });

  it.each([
    [[0xfb, 0xff], "-_8"],
    [[0xff, 0xfe, 0xfd, 0xfc], "__79_A"],
    [[], ""],
  ])("maps %j without + / or padding", (bytes, expected) => {
    expect(base64Url(new Uint8Array(bytes))).toBe(expected);
  });

  it("draws a fresh 43-character verifier whose challenge matches node:crypto", async () => {
    const first = createVerifier();
    const second = createVerifier();
    expect(first).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(second).not.toBe(first);
    const expected = createHash("sha256").update(first, "utf8").digest("base64url");
    await expect(codeChallenge(first)).resolves.toBe(expected);
  });
});
