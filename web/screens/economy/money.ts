// Money on the page is always whole kopecks; roubles exist only in display and input texts.

// Fee rates that apply until an item's own rates have loaded.
export const defaultFees = { platform_percent: 5, game_percent: 10 } as const;

// The least price per copy the market takes.
export const minPrice = 3;
// Why a price below that is refused.
export const belowMinText = "Цена не может быть меньше 0,03 ₽";
// The largest amount the platform takes: beyond it whole kopecks are no longer exact.
export const maxAmount = Number.MAX_SAFE_INTEGER;
// The platform's own words for a price beyond that.
export const tooLargeText = "Цена слишком большая";

// Why a money field's text is no amount.
export const notMoneyText = "Сумма — это цифры и не больше двух знаков после запятой";

/** What a money text is: digits (spaces between them) and at most two decimals after one comma
 *  or point. */
export function isMoneyText(text: string): boolean {
  return /^[\d\s]*(?:[.,]\d{0,2})?$/.test(text);
}

/** A money field's text as an amount: its kopecks (0 for an empty field), or why it is none. The
 *  text is never changed into something else: "1e30" or "-1" is no amount at all, not 130 or 1. */
export type MoneyReading = { kopecks: number; problem: null } | { kopecks: null; problem: string };

export function readMoney(text: string): MoneyReading {
  if (text.trim() === "") return { kopecks: 0, problem: null };
  const kopecks = isMoneyText(text) ? parseRub(text) : Number.NaN;
  if (!Number.isFinite(kopecks)) return { kopecks: null, problem: notMoneyText };
  // Refused here, before anything is sent: the platform would refuse it anyway.
  if (kopecks > maxAmount) return { kopecks: null, problem: tooLargeText };
  return { kopecks, problem: null };
}

export interface FeePair {
  platform: number;
  game: number;
}

const wholeRoubles = new Intl.NumberFormat("ru-RU", { maximumFractionDigits: 0 });
const withKopecks = new Intl.NumberFormat("ru-RU", { minimumFractionDigits: 2, maximumFractionDigits: 2 });

/** 123456 → "1 234,56 ₽"; kopecks are shown only when there are any. */
export function formatRub(kopecks: number): string {
  const format = kopecks % 100 === 0 ? wholeRoubles : withKopecks;
  // -0 (a parsed "-0", or JSON's -0) would read "-0 ₽".
  return `${format.format(kopecks === 0 ? 0 : kopecks / 100)} ₽`;
}

/** Money in with "+", money out with "−" (U+2212), nothing with no sign at all. */
export function formatSignedRub(kopecks: number): string {
  if (kopecks > 0) return `+${formatRub(kopecks)}`;
  if (kopecks < 0) return `\u2212${formatRub(-kopecks)}`;
  return formatRub(0);
}

const leadingNumber = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/;

/** Input text → kopecks; NaN when the text does not start with a number. */
export function parseRub(text: string): number {
  const normal = text.replace(",", ".").replace(/\s/g, "");
  const match = leadingNumber.exec(normal);
  if (!match) return Number.NaN;
  // Math.round takes halves up, toward positive infinity.
  return Math.round(Number(match[0]) * 100);
}

/** 1250 → "12,50": the form the money inputs show. */
export function formatRubInput(kopecks: number): string {
  return (kopecks / 100).toFixed(2).replace(".", ",");
}

// A positive rate always takes at least one kopeck.
function fee(net: number, percent: number): number {
  return percent > 0 ? Math.max(1, Math.floor((net * percent) / 100)) : 0;
}

export function marketFees(net: number, platformPercent: number, gamePercent: number): FeePair {
  return { platform: fee(net, platformPercent), game: fee(net, gamePercent) };
}

/** What the buyer pays when the seller is to receive `net`. */
export function buyerPays(net: number, platformPercent: number, gamePercent: number): number {
  const fees = marketFees(net, platformPercent, gamePercent);
  return net + fees.platform + fees.game;
}

/** The largest amount the seller can receive for a buyer price of at most `price`. */
export function sellerNet(price: number, platformPercent: number, gamePercent: number): number {
  let r = Math.floor((price * 100) / (100 + platformPercent + gamePercent));
  // The estimate is off by a few kopecks at most; beyond the exactly representable integers a
  // step of one no longer changes r, so the walks also stop there instead of spinning forever.
  while (r + 1 > r && buyerPays(r + 1, platformPercent, gamePercent) <= price) r += 1;
  while (r > 0 && r - 1 < r && buyerPays(r, platformPercent, gamePercent) > price) r -= 1;
  return Math.max(0, r);
}
