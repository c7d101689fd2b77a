// The display text of anything caught: its `message` when it has one, else the value itself.
export function errorText(value: unknown): string {
  if (typeof value === "object" && value !== null && "message" in value) {
    return String((value as { message: unknown }).message);
  }
  return String(value);
}
