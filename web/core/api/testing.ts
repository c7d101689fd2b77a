// A fetch stand-in for the API client's tests: records every request and answers from a handler.
import type { FetchLike } from "./ApiClient";

export interface SentRequest {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: BodyInit | null | undefined;
  credentials: RequestCredentials | undefined;
}

export type Handler = (request: SentRequest, index: number) => Response | Promise<Response>;

export function json(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });
}

export function text(status: number, body: string): Response {
  return new Response(body, { status, headers: { "Content-Type": "text/plain; charset=utf-8" } });
}

export function fakeFetch(handler: Handler = () => json(200, {})) {
  const sent: SentRequest[] = [];
  const fetchImpl: FetchLike = async (url, init) => {
    const request: SentRequest = {
      url,
      method: init.method ?? "GET",
      headers: { ...(init.headers as Record<string, string> | undefined) },
      body: init.body,
      credentials: init.credentials,
    };
    sent.push(request);
    return handler(request, sent.length - 1);
  };
  return { fetchImpl, sent };
}

// The bearer token a recorded request carried, or null.
export function bearer(request: SentRequest): string | null {
  const value = request.headers.Authorization;
  return value === undefined ? null : value.replace(/^Bearer /, "");
}
