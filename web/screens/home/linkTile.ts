import type { KeyboardEvent } from "react";

/** Makes a whole tile one link: a click anywhere inside it, or Enter on the tile, opens it. */
export function linkTile(open: () => void) {
  return {
    role: "link",
    tabIndex: 0,
    onClick: open,
    onKeyDown: (e: KeyboardEvent<HTMLElement>) => {
      // Enter on a control inside the tile is that control's own business.
      if (e.key !== "Enter" || e.target !== e.currentTarget) return;
      e.preventDefault();
      open();
    },
  } as const;
}
