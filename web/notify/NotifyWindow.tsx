// The notification window's page. It loads only the font faces, no application stylesheet, so
// every look is written here; the window itself lets all clicks through.
import { useEffect, useState, type CSSProperties } from "react";
import { invokeNative, listenNative } from "../core/nativeBridge";
import { popupAccent } from "../core/popup/card";
import { createCardStack, type HeldCard } from "./cardStack";

const bodyFont = '"IBM Plex Sans", "Segoe UI", system-ui, sans-serif';
const displayFont = '"Chakra Petch", "IBM Plex Sans", "Segoe UI", system-ui, sans-serif';

const column: CSSProperties = {
  position: "fixed",
  inset: 0,
  boxSizing: "border-box",
  display: "flex",
  flexDirection: "column",
  justifyContent: "flex-end",
  gap: 10,
  padding: 6,
  pointerEvents: "none",
  userSelect: "none",
};

const cardBase: CSSProperties = {
  position: "relative",
  flexShrink: 0,
  display: "flex",
  alignItems: "center",
  gap: 14,
  padding: "14px 16px",
  borderRadius: 18,
  background: "rgba(29,24,21,0.98)",
  border: "1px solid #3f3630",
  boxShadow: "inset 0 1px 0 rgba(255,255,255,0.06), 0 12px 32px rgba(0,0,0,0.5)",
  color: "#f1e9e2",
  fontFamily: bodyFont,
  overflow: "hidden",
  transition: "opacity 0.35s, transform 0.35s",
};

const highlight: CSSProperties = {
  position: "absolute",
  top: 0,
  left: 0,
  right: 0,
  height: 1,
  background: "linear-gradient(90deg, transparent 6%, rgba(244,177,131,0.7) 50%, transparent 94%)",
};

const picture: CSSProperties = {
  flexShrink: 0,
  display: "block",
  width: 52,
  height: 52,
  borderRadius: 14,
  objectFit: "cover",
};

const letterTile: CSSProperties = {
  ...picture,
  display: "flex",
  alignItems: "center",
  justifyContent: "center",
  background: "#e5732e",
  fontFamily: displayFont,
  fontWeight: 700,
  fontSize: 22,
};

// Three cards must fit the 330 px window whole, so the text of a card never takes more than
// three lines: the title one, the body two (a game card: the caption and the game's one line).
const titleLine: CSSProperties = {
  fontFamily: displayFont,
  fontWeight: 700,
  fontSize: 15,
  lineHeight: "20px",
  whiteSpace: "nowrap",
  overflow: "hidden",
  textOverflow: "ellipsis",
};

// Lines beyond `lines` are cut, the last one shown ending in an ellipsis.
function clamped(lines: number): CSSProperties {
  return {
    display: "-webkit-box",
    WebkitBoxOrient: "vertical",
    WebkitLineClamp: lines,
    overflow: "hidden",
    overflowWrap: "anywhere",
  };
}

const subLine: CSSProperties = { fontSize: 13, lineHeight: "18px", color: "#cfc4ba" };
const bodyLines: CSSProperties = { ...subLine, ...clamped(2) };
const gameLine: CSSProperties = { fontSize: 14, lineHeight: "18px", fontWeight: 600, ...clamped(1) };

// Fades in while rising; Web Animations are not subject to the page's style policy.
function arrive(element: HTMLElement | null): void {
  element?.animate?.(
    [
      { opacity: 0, transform: "translateY(16px)" },
      { opacity: 1, transform: "translateY(0)" },
    ],
    { duration: 300, easing: "ease-out" },
  );
}

function reportIdle(): void {
  try {
    invokeNative("popup_idle").catch(() => {});
  } catch {
    // Nothing to do: the window stays as it is until the next card.
  }
}

function Card({ card }: { card: HeldCard }) {
  const accent = popupAccent(card.kind);
  const ring = `0 0 0 2px ${accent}`;
  const game = card.kind === "game";
  return (
    <div
      ref={arrive}
      data-card-id={card.id}
      style={{
        ...cardBase,
        opacity: card.leaving ? 0 : 1,
        transform: card.leaving ? "translateX(24px)" : "translateX(0)",
      }}
    >
      <div style={highlight} />
      {card.avatar_url ? (
        <img src={card.avatar_url} alt="" style={{ ...picture, boxShadow: ring }} />
      ) : (
        <div style={{ ...letterTile, boxShadow: ring }}>{(Array.from(card.title)[0] ?? "").toUpperCase()}</div>
      )}
      <div style={{ flex: 1, minWidth: 0 }}>
        <div style={titleLine}>{card.title}</div>
        {game ? <div style={subLine}>сейчас играет в</div> : <div style={bodyLines}>{card.body}</div>}
        {game ? <div style={{ ...gameLine, color: accent }}>{card.body}</div> : null}
      </div>
    </div>
  );
}

export function NotifyWindow() {
  const [cards, setCards] = useState<readonly HeldCard[]>([]);

  useEffect(() => {
    const stack = createCardStack({ onChange: setCards, onIdle: reportIdle });
    const unlisten = listenNative("popup", stack.push);
    // Nothing to show yet: the shell may hide the window.
    reportIdle();
    return () => {
      stack.dispose();
      void unlisten.then((off) => off());
    };
  }, []);

  return (
    <div style={column}>
      {cards.map((card) => (
        <Card key={card.id} card={card} />
      ))}
    </div>
  );
}
