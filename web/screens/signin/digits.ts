// E-mailed codes are six digits; whatever else is typed or pasted between them is dropped.
export const codeLength = 6;

export function codeDigits(text: string): string {
  return text.replace(/\D/g, "").slice(0, codeLength);
}
