// What the endpoint groups need of the API client: its base address and its verbs.

// Per-call options of `request`.
export interface RequestOptions {
  // false: an anonymous call (no token, no refresh on 401).
  auth?: boolean;
  headers?: Record<string, string>;
}

// Query parameters in their own order; null, undefined and "" are left out.
export type QueryParams = Record<string, string | number | boolean | null | undefined>;

export interface ApiTransport {
  readonly baseUrl: string;
  request<T = unknown>(method: string, path: string, body?: unknown, options?: RequestOptions): Promise<T>;
  get<T = unknown>(path: string, query?: QueryParams): Promise<T>;
  post<T = unknown>(path: string, body?: unknown): Promise<T>;
  patch<T = unknown>(path: string, body?: unknown): Promise<T>;
  del<T = unknown>(path: string): Promise<T>;
}
