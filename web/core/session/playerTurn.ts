// Which player the page is acting for. The turn moves on every change of the signed-in player:
// work that waits for an answer takes the turn when it starts, and what would come after the wait
// (a native command, a toast, a cache write) belongs to that player only.
let turn = 0;

// A chain of work ended because the player who started it is no longer the one signed in. It is
// no failure: the chain stops without a word.
export class PlayerLeft extends Error {
  constructor() {
    super("the player who started this has left");
    this.name = "PlayerLeft";
  }
}

export interface PlayerTurn {
  /** The player who took the turn is still the one signed in. */
  current: () => boolean;
  /** Waits for one step of the chain: its answer or its failure, or PlayerLeft when the player
   *  left meanwhile, whatever the step gave. */
  wait: <T>(step: Promise<T>) => Promise<T>;
}

export function takePlayerTurn(): PlayerTurn {
  const mine = turn;
  const current = () => mine === turn;
  return {
    current,
    async wait<T>(step: Promise<T>): Promise<T> {
      let value: T;
      try {
        value = await step;
      } catch (error) {
        if (!current()) throw new PlayerLeft();
        throw error;
      }
      if (!current()) throw new PlayerLeft();
      return value;
    },
  };
}

/** The signed-in player changed: every turn taken before is over. */
export function nextPlayerTurn(): void {
  turn += 1;
}
