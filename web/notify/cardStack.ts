// The notification page's list of cards: at most three, each leaving after six seconds.
import { readPopupCard, type PopupCard } from "../core/popup/card";

export interface HeldCard extends PopupCard {
  id: number;
  leaving: boolean;
}

export const maxCards = 3;
export const exitAfterMs = 6000;
export const removeAfterMs = 6400;

export interface CardStackHooks {
  onChange: (cards: readonly HeldCard[]) => void;
  // Called whenever the list has become empty: the window is then hidden.
  onIdle: () => void;
}

export interface CardStack {
  push: (payload: unknown) => void;
  cards: () => readonly HeldCard[];
  dispose: () => void;
}

export function createCardStack({ onChange, onIdle }: CardStackHooks): CardStack {
  let nextId = 1;
  let cards: readonly HeldCard[] = [];
  const timers = new Set<ReturnType<typeof setTimeout>>();

  const publish = (next: readonly HeldCard[]) => {
    const wasHolding = cards.length > 0;
    cards = next;
    onChange(cards);
    if (wasHolding && cards.length === 0) onIdle();
  };

  const after = (ms: number, run: () => void) => {
    const timer = setTimeout(() => {
      timers.delete(timer);
      run();
    }, ms);
    timers.add(timer);
  };

  const push = (payload: unknown) => {
    const card = readPopupCard(payload);
    if (!card) {
      // The shell showed the window for it; with nothing to draw it must go away again.
      if (cards.length === 0) onIdle();
      return;
    }
    const id = nextId++;
    // The oldest go at once, without an exit.
    publish([...cards, { ...card, id, leaving: false }].slice(-maxCards));
    // A card dropped meanwhile is simply not found.
    after(exitAfterMs, () => {
      if (cards.some((c) => c.id === id)) publish(cards.map((c) => (c.id === id ? { ...c, leaving: true } : c)));
    });
    after(removeAfterMs, () => {
      if (cards.some((c) => c.id === id)) publish(cards.filter((c) => c.id !== id));
    });
  };

  const dispose = () => {
    for (const timer of timers) clearTimeout(timer);
    timers.clear();
  };

  return { push, cards: () => cards, dispose };
}
