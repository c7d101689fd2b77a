// What the endpoint groups need of the API client: its base address and its verbs.
import type { z } from "zod";

// Per-call options of `request`.
export interface RequestOptions<T = unknown> {
  // false: an anonymous call (no token, no refresh on 401).
  auth?: boolean;
  headers?: Record<string, string>;
  // The shape a successful answer must have; one of another shape fails the call.
  schema?: z.ZodType<T>;
  // The largest answer body read, in bytes; a larger one fails the call unread.
  maxBytes?: number;
}

// Query parameters in their own order; null, undefined and "" are left out.
export type QueryParams = Record<string, string | number | boolean | null | undefined>;

export interface ApiTransport {
  readonly baseUrl: string;
  request<T = unknown>(method: string, path: string, body?: unknown, options?: RequestOptions<T>): Promise<T>;
  get<T = unknown>(path: string, query?: QueryParams, schema?: z.ZodType<T>): Promise<T>;
  post<T = unknown>(path: string, body?: unknown, schema?: z.ZodType<T>): Promise<T>;
  patch<T = unknown>(path: string, body?: unknown): Promise<T>;
  del<T = unknown>(path: string): Promise<T>;
}
