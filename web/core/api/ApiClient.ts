// The page's one client of the platform HTTP API: bearer token, body encoding, answer decoding,
// every failure as ApiError, and one shared token refresh for all calls that meet an expired token.
import type { z } from "zod";

import { ApiError } from "./ApiError";
import { economyEndpoints, type EconomyEndpoints } from "./economy";
import { platformEndpoints, type PlatformEndpoints } from "./endpoints";
import { queryString } from "./queryString";
import type { ApiTransport, QueryParams, RequestOptions } from "./transport";

export interface ApiClientOptions {
  // The `api_url` setting.
  baseUrl: string;
  // Name of the calling application: "launcher".
  client: string;
  // "windows-x64" or "linux-x64".
  platform: string;
  getToken: () => string | null;
  // A new access token, or null when none can be had; does not fail.
  refresh: () => Promise<string | null>;
  // The sign-in is gone; may be called more than once.
  onAuthLost?: () => void;
}

export type FetchLike = (url: string, init: RequestInit) => Promise<Response>;

const texts = {
  network: "Нет соединения с сервером. Проверьте интернет.",
  uploadFailed:
    "Файл не отправился: соединение оборвалось. Возможно, файл слишком большой для сервера — или пропал интернет.",
  tooLarge: "Файл слишком большой для сервера.",
  invalidPath: "Неверный адрес запроса.",
  badAnswer: "Сервер прислал ответ, который не удалось прочитать.",
  answerTooLarge: "Ответ сервера слишком большой.",
  server: (status: number) => `Ошибка сервера (${status})`,
};

// Bodies that travel as they are; the transport gives them their own content type.
function isRawBody(body: unknown): boolean {
  return (
    (typeof FormData !== "undefined" && body instanceof FormData) ||
    (typeof Blob !== "undefined" && body instanceof Blob) ||
    body instanceof ArrayBuffer ||
    ArrayBuffer.isView(body)
  );
}

// Far above any real answer of the page's records; a larger body would take the page's memory and
// its thread to decode and draw.
export const answerByteLimit = 8 * 1024 * 1024;

// The body as text, or null as soon as it proves larger than `limit` bytes; the rest is not read.
async function boundedText(response: Response, limit: number): Promise<string | null> {
  const declared = Number(response.headers.get("Content-Length") ?? "");
  if (Number.isFinite(declared) && declared > limit) {
    void response.body?.cancel().catch(() => {});
    return null;
  }
  if (!response.body) return response.text();
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  const parts: string[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > limit) {
      void reader.cancel().catch(() => {});
      return null;
    }
    parts.push(decoder.decode(value, { stream: true }));
  }
  parts.push(decoder.decode());
  return parts.join("");
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// A "." or ".." segment (also percent-encoded) would be folded away by the URL parser and send the
// call, token included, to another endpoint.
function hasDotSegment(path: string): boolean {
  const pathOnly = path.split(/[?#]/, 1)[0];
  return pathOnly.split("/").some((segment) => /^(\.|%2e){1,2}$/i.test(segment));
}

// The decoded body of a copy of the answer as an object; anything else counts as {}.
async function errorObjectOf(response: Response): Promise<Record<string, unknown>> {
  try {
    const value: unknown = JSON.parse(await response.clone().text());
    return isObject(value) ? value : {};
  } catch {
    return {};
  }
}

// An answer of another shape than the screen reads is a failed call, never data.
function checked<T>(schema: z.ZodType, data: unknown, status: number): T {
  let result: ReturnType<z.ZodType["safeParse"]>;
  try {
    result = schema.safeParse(data);
  } catch {
    // Nesting deep enough to exhaust the stack is no shape the page reads either.
    throw new ApiError(status, "bad_answer", texts.badAnswer);
  }
  if (!result.success) throw new ApiError(status, "bad_answer", texts.badAnswer);
  return result.data as T;
}

export class ApiClient implements ApiTransport {
  readonly opts: ApiClientOptions;
  refreshing: Promise<string | null> | null = null;

  readonly limits: PlatformEndpoints["limits"];
  readonly auth: PlatformEndpoints["auth"];
  readonly users: PlatformEndpoints["users"];
  readonly games: PlatformEndpoints["games"];
  readonly friends: PlatformEndpoints["friends"];
  readonly messages: PlatformEndpoints["messages"];
  readonly content: PlatformEndpoints["content"];
  readonly inventory: EconomyEndpoints["inventory"];
  readonly wallet: EconomyEndpoints["wallet"];
  readonly market: EconomyEndpoints["market"];
  readonly trades: EconomyEndpoints["trades"];

  private readonly fetchImpl: FetchLike;

  // `fetchImpl` stands in for the global fetch in tests.
  constructor(opts: ApiClientOptions, fetchImpl?: FetchLike) {
    this.opts = opts;
    this.fetchImpl = fetchImpl ?? ((url, init) => fetch(url, init));

    const platform = platformEndpoints(this, { client: opts.client, platform: opts.platform });
    this.limits = platform.limits;
    this.auth = platform.auth;
    this.users = platform.users;
    this.games = platform.games;
    this.friends = platform.friends;
    this.messages = platform.messages;
    this.content = platform.content;

    const economy = economyEndpoints(this);
    this.inventory = economy.inventory;
    this.wallet = economy.wallet;
    this.market = economy.market;
    this.trades = economy.trades;
  }

  // Only one trailing "/" goes: a base ending in "//" keeps one.
  get baseUrl(): string {
    const base = this.opts.baseUrl;
    return base.endsWith("/") ? base.slice(0, -1) : base;
  }

  async request<T = unknown>(
    method: string,
    path: string,
    body?: unknown,
    options: RequestOptions<T> = {},
  ): Promise<T> {
    const anonymous = options.auth === false;
    const raw = body !== undefined && isRawBody(body);
    const lost = () =>
      raw ? new ApiError(0, "upload_failed", texts.uploadFailed) : new ApiError(0, "network", texts.network);

    if (hasDotSegment(path)) throw new ApiError(0, "invalid_path", texts.invalidPath);

    let payload: BodyInit | undefined;
    let contentType: string | undefined;
    if (raw) {
      payload = body as BodyInit;
    } else if (body !== undefined) {
      payload = JSON.stringify(body);
      contentType = "application/json";
    }

    const url = this.baseUrl + path;
    const attempt = async (token: string | null): Promise<Response> => {
      const headers: Record<string, string> = { ...options.headers };
      if (contentType) headers["Content-Type"] = contentType;
      if (token && !anonymous) headers.Authorization = `Bearer ${token}`;
      try {
        return await this.fetchImpl(url, { method, headers, body: payload, credentials: "omit" });
      } catch {
        throw lost();
      }
    };

    let response = await attempt(this.opts.getToken());
    if (response.status === 401 && !anonymous && !path.startsWith("/v1/auth/")) {
      response = await this.afterUnauthorized(response, attempt);
    }

    if (response.status === 204) return undefined as T;

    const isJson = (response.headers.get("Content-Type") ?? "").includes("application/json");
    const status = response.status;
    let text: string | null;
    try {
      text = await boundedText(response, options.maxBytes ?? answerByteLimit);
    } catch {
      throw lost();
    }
    if (text === null) throw new ApiError(status, "answer_too_large", texts.answerTooLarge);
    // A body that claims JSON but does not parse fails with the parser's own error.
    const data: unknown = isJson ? JSON.parse(text) : text;

    if (response.ok) return options.schema ? checked<T>(options.schema, data, status) : (data as T);

    if (status === 413 && (typeof data === "string" || typeof data === "number" || typeof data === "boolean")) {
      throw new ApiError(413, "too_large", texts.tooLarge);
    }
    const error = isObject(data) ? data : {};
    const code = typeof error.error === "string" && error.error !== "" ? error.error : "http_error";
    const message = typeof error.message === "string" && error.message !== "" ? error.message : texts.server(status);
    throw new ApiError(status, code, message, error);
  }

  // Runs the 401 rule once; the answer it gives is final.
  private async afterUnauthorized(
    response: Response,
    attempt: (token: string | null) => Promise<Response>,
  ): Promise<Response> {
    const { error } = await errorObjectOf(response);
    if (error === "token_expired" || error === "invalid_token") {
      let token: string | null;
      try {
        token = await this.refreshToken();
      } catch {
        // A refresh that broke says nothing about the sign-in: the call fails with its 401.
        return response;
      }
      if (token) return attempt(token);
      this.opts.onAuthLost?.();
      return response;
    }
    if (error === "session_revoked") this.opts.onAuthLost?.();
    return response;
  }

  get<T = unknown>(path: string, query?: QueryParams, schema?: z.ZodType<T>): Promise<T> {
    return this.request<T>("GET", path + queryString(query), undefined, { schema });
  }

  post<T = unknown>(path: string, body?: unknown, schema?: z.ZodType<T>): Promise<T> {
    return this.request<T>("POST", path, body === undefined ? {} : body, { schema });
  }

  patch<T = unknown>(path: string, body?: unknown): Promise<T> {
    return this.request<T>("PATCH", path, body === undefined ? {} : body);
  }

  del<T = unknown>(path: string): Promise<T> {
    return this.request<T>("DELETE", path);
  }

  // One refresh at a time: every caller that comes while it runs gets the same result.
  refreshToken(): Promise<string | null> {
    if (this.refreshing) return this.refreshing;
    let started: Promise<string | null>;
    try {
      started = Promise.resolve(this.opts.refresh());
    } catch (e) {
      started = Promise.reject(e);
    }
    const shared = started.finally(() => {
      if (this.refreshing === shared) this.refreshing = null;
    });
    this.refreshing = shared;
    return shared;
  }
}
