import type { QueryParams } from "./transport";

// "?a=1&b=x+y" from the record in its own order; null, absent and "" members are left out.
export function queryString(params?: QueryParams | null): string {
  if (!params) return "";
  const search = new URLSearchParams();
  for (const [name, value] of Object.entries(params)) {
    if (value === null || value === undefined || value === "") continue;
    search.append(name, String(value));
  }
  const text = search.toString();
  return text ? `?${text}` : "";
}
