// Labels of the wallet history's entry kinds.
export const walletKindLabels: Readonly<Record<string, string>> = {
  admin: "От студии",
  sale: "Продажа",
  purchase: "Покупка",
  order_hold: "Резерв под заявку",
  order_release: "Возврат резерва",
  refund: "Возврат",
};

/** A kind the page does not know is shown by its key. */
export function walletKindLabel(kind: string): string {
  return Object.hasOwn(walletKindLabels, kind) ? walletKindLabels[kind] : kind;
}
