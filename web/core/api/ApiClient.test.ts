import { describe, expect, it, vi } from "vitest";

import { errorText } from "../errors";
import { ApiClient, answerByteLimit, type ApiClientOptions } from "./ApiClient";
import { ApiError } from "./ApiError";
import { bearer, fakeFetch, json, text, type Handler } from "./testing";

function makeClient(handler?: Handler, options: Partial<ApiClientOptions> = {}) {
  const { fetchImpl, sent } = fakeFetch(handler);
  const refresh = vi.fn<() => Promise<string | null>>(async () => "new-token");
  const onAuthLost = vi.fn();
  const api = new ApiClient(
    {
      baseUrl: "http://127.0.0.1:8787",
      client: "launcher",
      platform: "linux-x64",
      getToken: () => "old-token",
      refresh,
      onAuthLost,
      ...options,
    },
    fetchImpl,
  );
  return { api, sent, refresh, onAuthLost };
}

// Answers 401 with `code` to the old token and 200 to any other.
const expiresOldToken =
  (code = "token_expired"): Handler =>
  (request) =>
    bearer(request) === "old-token"
      ? json(401, { error: code, message: "Сессия истекла" })
      : json(200, { ok: true, token: bearer(request) });

async function failure(call: Promise<unknown>): Promise<ApiError> {
  const error = await call.then(
    () => {
      throw new Error("the call succeeded");
    },
    (e: unknown) => e,
  );
  expect(error).toBeInstanceOf(ApiError);
  return error as ApiError;
}

describe("requests", () => {
  it("sends a bodiless POST as {} with the JSON type, the token, and no cookies", async () => {
    const { api, sent } = makeClient();
    await api.post("/v1/friends/requests/u1/accept");
    expect(sent[0]).toEqual({
      url: "http://127.0.0.1:8787/v1/friends/requests/u1/accept",
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: "Bearer old-token" },
      body: "{}",
      credentials: "omit",
    });
  });

  it.each([
    ["GET", (api: ApiClient) => api.get("/v1/games")],
    ["DELETE", (api: ApiClient) => api.del("/v1/friends/u1")],
  ])("sends a %s without body or content type", async (method, call) => {
    const { api, sent } = makeClient();
    await call(api);
    expect(sent[0].method).toBe(method);
    expect(sent[0].body).toBeUndefined();
    expect(sent[0].headers).toEqual({ Authorization: "Bearer old-token" });
  });

  it("sends a PATCH body as JSON and keeps extra headers", async () => {
    const { api, sent } = makeClient();
    await api.request("PATCH", "/v1/users/me", { bio: "x" }, { headers: { "X-Extra": "1" } });
    expect(sent[0].body).toBe('{"bio":"x"}');
    expect(sent[0].headers).toEqual({
      "X-Extra": "1",
      "Content-Type": "application/json",
      Authorization: "Bearer old-token",
    });
  });

  it("sends a form unchanged and lets the transport pick its content type", async () => {
    const { api, sent } = makeClient();
    const form = new FormData();
    form.append("file", new Blob(["png"], { type: "image/png" }), "a.png");
    await api.post("/v1/users/me/avatar", form);
    expect(sent[0].body).toBe(form);
    expect(sent[0].headers).toEqual({ Authorization: "Bearer old-token" });
  });

  it("sends no Authorization without a token or for an anonymous call", async () => {
    const { api, sent } = makeClient(undefined, { getToken: () => "" });
    await api.get("/v1/games");
    const second = makeClient();
    await second.api.request("GET", "/v1/limits", undefined, { auth: false });
    expect(sent[0].headers.Authorization).toBeUndefined();
    expect(second.sent[0].headers.Authorization).toBeUndefined();
  });

  it("builds the query from the record, leaving out empty members", async () => {
    const { api, sent } = makeClient();
    await api.get("/v1/events", { a: null, b: undefined, c: "", include_past: false, q: "два слова" });
    expect(sent[0].url).toBe(
      "http://127.0.0.1:8787/v1/events?include_past=false&q=%D0%B4%D0%B2%D0%B0+%D1%81%D0%BB%D0%BE%D0%B2%D0%B0",
    );
  });

  it.each([
    ["http://127.0.0.1:8787/", "http://127.0.0.1:8787"],
    ["http://127.0.0.1:8787//", "http://127.0.0.1:8787/"],
    ["http://127.0.0.1:8787", "http://127.0.0.1:8787"],
  ])("base %s becomes %s before the path", async (baseUrl, base) => {
    const { api, sent } = makeClient(undefined, { baseUrl });
    expect(api.baseUrl).toBe(base);
    await api.get("/v1/games");
    expect(sent[0].url).toBe(`${base}/v1/games`);
  });

  it.each(["/v1/messages/../users/me", "/v1/friends/%2e%2E", "/v1/news/."])(
    "refuses the folded path %s without sending it",
    async (path) => {
      const { api, sent } = makeClient();
      const error = await failure(api.post(path));
      expect(error.code).toBe("invalid_path");
      expect(sent).toHaveLength(0);
    },
  );
});

const uploadFailed =
  "Файл не отправился: соединение оборвалось. Возможно, файл слишком большой для сервера — или пропал интернет.";

describe("answers", () => {
  it.each([
    ["204 gives no value", new Response(null, { status: 204 }), undefined],
    ["200 text gives the text", text(200, "plain words"), "plain words"],
    ["200 JSON gives the value", json(200, [1, { a: 2 }]), [1, { a: 2 }]],
  ])("%s", async (_name, response, expected) => {
    const { api } = makeClient(() => response);
    await expect(api.get("/v1/x")).resolves.toEqual(expected);
  });

  it("fails with the parser's own error when a JSON answer does not parse", async () => {
    const broken = () => new Response("{oops", { status: 200, headers: { "Content-Type": "application/json" } });
    const { api } = makeClient(broken);
    const error = await api.get("/v1/x").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(SyntaxError);
    expect(error).not.toBeInstanceOf(ApiError);
  });

  it.each<[string, Response, { status: number; code: string; message: string; body: object }]>([
    [
      "413 plain text",
      text(413, "Request Entity Too Large"),
      { status: 413, code: "too_large", message: "Файл слишком большой для сервера.", body: {} },
    ],
    [
      "413 JSON string",
      json(413, "too big"),
      { status: 413, code: "too_large", message: "Файл слишком большой для сервера.", body: {} },
    ],
    [
      "413 JSON error object",
      json(413, { error: "image_too_large", message: "Картинка больше 2 МБ", limit: 2 }),
      {
        status: 413,
        code: "image_too_large",
        message: "Картинка больше 2 МБ",
        body: { error: "image_too_large", message: "Картинка больше 2 МБ", limit: 2 },
      },
    ],
    [
      "500 without a body",
      new Response("", { status: 500 }),
      { status: 500, code: "http_error", message: "Ошибка сервера (500)", body: {} },
    ],
    [
      "404 object without error member",
      json(404, { message: "Не найдено" }),
      { status: 404, code: "http_error", message: "Не найдено", body: { message: "Не найдено" } },
    ],
    [
      "400 JSON array",
      json(400, ["x"]),
      { status: 400, code: "http_error", message: "Ошибка сервера (400)", body: {} },
    ],
    [
      "401 without a JSON body",
      text(401, "Unauthorized"),
      { status: 401, code: "http_error", message: "Ошибка сервера (401)", body: {} },
    ],
  ])("%s", async (_name, response, expected) => {
    const { api, refresh } = makeClient(() => response);
    const error = await failure(api.get("/v1/x"));
    expect({ status: error.status, code: error.code, message: error.message, body: error.body }).toEqual(expected);
    expect(errorText(error)).toBe(expected.message);
    expect(refresh).not.toHaveBeenCalled();
  });

  it.each([
    ["a form", "upload_failed", uploadFailed, () => new FormData()],
    ["a blob", "upload_failed", uploadFailed, () => new Blob(["x"])],
    ["a byte buffer", "upload_failed", uploadFailed, () => new Uint8Array([1, 2])],
    ["JSON", "network", "Нет соединения с сервером. Проверьте интернет.", () => ({ a: 1 })],
  ])("a lost connection while sending %s fails as %s", async (_name, code, message, body) => {
    const { api } = makeClient(() => Promise.reject(new TypeError("fetch failed")));
    const error = await failure(api.post("/v1/users/me/avatar", body()));
    expect([error.status, error.code, error.message]).toEqual([0, code, message]);
  });
});

describe("the 401 rule", () => {
  it("three calls meeting an expired token share one refresh and each repeats once", async () => {
    let release!: (token: string) => void;
    const refresh = vi.fn(() => new Promise<string | null>((resolve) => (release = resolve)));
    const { api, sent } = makeClient(expiresOldToken(), { refresh });
    const waiting = vi.spyOn(api, "refreshToken");
    const calls = [api.get("/v1/wallet"), api.get("/v1/friends"), api.post("/v1/messages/u1/read")];
    // All three hold the 401 and wait for the refresh before it gives its token.
    await vi.waitFor(() => expect(waiting).toHaveBeenCalledTimes(3));
    expect(api.refreshing).not.toBeNull();
    release("new-token");

    const results = await Promise.all(calls);
    expect(results).toEqual([
      { ok: true, token: "new-token" },
      { ok: true, token: "new-token" },
      { ok: true, token: "new-token" },
    ]);
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(sent.map((r) => [r.method, r.url.replace(api.baseUrl, ""), bearer(r)])).toEqual([
      ["GET", "/v1/wallet", "old-token"],
      ["GET", "/v1/friends", "old-token"],
      ["POST", "/v1/messages/u1/read", "old-token"],
      ["GET", "/v1/wallet", "new-token"],
      ["GET", "/v1/friends", "new-token"],
      ["POST", "/v1/messages/u1/read", "new-token"],
    ]);
    // The repeat keeps the body.
    expect(sent[5].body).toBe("{}");
    expect(api.refreshing).toBeNull();
  });

  it("invalid_token also refreshes", async () => {
    const { api, refresh } = makeClient(expiresOldToken("invalid_token"));
    await expect(api.get("/v1/library")).resolves.toEqual({ ok: true, token: "new-token" });
    expect(refresh).toHaveBeenCalledTimes(1);
  });

  it("a repeat that meets 401 again fails with it; no second refresh", async () => {
    const { api, sent, refresh, onAuthLost } = makeClient(() =>
      json(401, { error: "token_expired", message: "Токен истёк" }),
    );
    const error = await failure(api.get("/v1/wallet"));
    expect([error.status, error.code, error.message]).toEqual([401, "token_expired", "Токен истёк"]);
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(sent).toHaveLength(2);
    expect(onAuthLost).not.toHaveBeenCalled();
  });

  it("a refresh that gives nothing calls onAuthLost and fails with the first 401", async () => {
    const { api, sent, onAuthLost } = makeClient(expiresOldToken(), { refresh: async () => null });
    const error = await failure(api.get("/v1/wallet"));
    expect([error.status, error.code, error.message]).toEqual([401, "token_expired", "Сессия истекла"]);
    expect(onAuthLost).toHaveBeenCalledTimes(1);
    expect(sent).toHaveLength(1);
  });

  it("a refresh that breaks fails the call with its 401 and frees the slot", async () => {
    const { api, onAuthLost } = makeClient(expiresOldToken(), {
      refresh: () => Promise.reject(new Error("secret store down")),
    });
    const error = await failure(api.get("/v1/wallet"));
    expect([error.status, error.code]).toEqual([401, "token_expired"]);
    expect(onAuthLost).not.toHaveBeenCalled();
    expect(api.refreshing).toBeNull();
  });

  it("session_revoked calls onAuthLost without a refresh", async () => {
    const { api, refresh, onAuthLost, sent } = makeClient(expiresOldToken("session_revoked"));
    const error = await failure(api.get("/v1/wallet"));
    expect(error.code).toBe("session_revoked");
    expect(onAuthLost).toHaveBeenCalledTimes(1);
    expect(refresh).not.toHaveBeenCalled();
    expect(sent).toHaveLength(1);
  });

  it.each([
    ["verify-email", (api: ApiClient) => api.auth.verifyEmail("123456")],
    ["resend-verification", (api: ApiClient) => api.auth.resendVerification()],
    ["refresh", (api: ApiClient) => api.auth.refresh("r")],
    ["an anonymous call", (api: ApiClient) => api.request("GET", "/v1/limits", undefined, { auth: false })],
  ])("401 on %s never refreshes", async (_name, call) => {
    const { api, refresh, onAuthLost } = makeClient(() =>
      json(401, { error: "token_expired", message: "Сессия истекла" }),
    );
    const error = await failure(call(api));
    expect([error.status, error.code, error.message]).toEqual([401, "token_expired", "Сессия истекла"]);
    expect(refresh).not.toHaveBeenCalled();
    expect(onAuthLost).not.toHaveBeenCalled();
  });

  it("refreshToken shares one refresh among callers and starts anew once it settled", async () => {
    const { api, refresh } = makeClient();
    const [a, b] = await Promise.all([api.refreshToken(), api.refreshToken()]);
    expect([a, b]).toEqual(["new-token", "new-token"]);
    expect(refresh).toHaveBeenCalledTimes(1);
    await api.refreshToken();
    expect(refresh).toHaveBeenCalledTimes(2);
  });
});

describe("answer size", () => {
  // A JSON body streamed in 64 KiB chunks, with or without its declared length; counts the chunks
  // the client pulled.
  function streamed(bytes: number, declare: boolean) {
    const chunk = 64 * 1024;
    let pulled = 0;
    const filler = `"${"a".repeat(bytes - 2)}"`;
    const encoded = new TextEncoder().encode(filler);
    const body = new ReadableStream<Uint8Array>({
      pull(controller) {
        const start = pulled * chunk;
        if (start >= encoded.length) return controller.close();
        pulled += 1;
        controller.enqueue(encoded.subarray(start, start + chunk));
      },
    });
    const headers: Record<string, string> = { "Content-Type": "application/json" };
    if (declare) headers["Content-Length"] = String(bytes);
    return { response: new Response(body, { status: 200, headers }), pulled: () => pulled };
  }

  it.each<[string, number, boolean, "read" | "too large", number | null]>([
    ["at the bound", answerByteLimit, false, "read", null],
    ["a byte over it, undeclared", answerByteLimit + 1, false, "too large", null],
    ["five times over it, undeclared: reading stops at the bound", 5 * answerByteLimit, false, "too large", 129],
    ["declared over it: nothing is read", 5 * answerByteLimit, true, "too large", 0],
  ])("%s", async (_case, bytes, declare, outcome, pulls) => {
    const answer = streamed(bytes, declare);
    const { api } = makeClient(() => answer.response);
    const call = api.get("/v1/friends");
    if (outcome === "read") {
      await expect(call).resolves.toHaveLength(bytes - 2);
    } else {
      const error = await failure(call);
      expect(error).toMatchObject({ status: 200, code: "answer_too_large", message: "Ответ сервера слишком большой." });
    }
    if (pulls !== null) expect(answer.pulled()).toBeLessThanOrEqual(pulls + 2);
  });

  it("lets a manifest be far larger than any other answer", async () => {
    const { api } = makeClient(
      () =>
        new Response("{}", {
          headers: { "Content-Type": "application/json", "Content-Length": String(2 * answerByteLimit) },
        }),
    );
    expect(await failure(api.games.list())).toMatchObject({ code: "answer_too_large" });
    expect(await failure(api.games.manifest("moth-lantern", "stable"))).toMatchObject({ code: "bad_answer" });
  });
});
