import { readFileSync } from "node:fs";
import { resolve } from "node:path";

import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";

import { ItemIcon, ItemTile, RarityBadge } from "./ItemVisuals";
import { itemTypeLabel, rarities, rarityOf } from "./items";
import { def } from "./testing";

afterEach(cleanup);

describe("rarities and types", () => {
  it.each([
    ["legendary", "Легендарный", "#ffc95c"],
    ["common", "Обычный", "#a9a8bd"],
    ["mythic", "Обычный", "#a9a8bd"],
    ["", "Обычный", "#a9a8bd"],
  ])("badge of %j shows %s in %s", (key, label, colour) => {
    expect(rarityOf(key)).toMatchObject({ label, color: colour });
    const { container } = render(<RarityBadge rarity={key} />);
    const badge = container.querySelector(".rarity-badge") as HTMLElement;
    expect(badge.textContent).toBe(label);
    expect(badge.classList.contains(`rarity-${rarityOf(key).key}`)).toBe(true);
    expect(badge.querySelector(".rarity-dot")).not.toBeNull();
  });

  it("has each rarity's colour in the stylesheet's class for it, as in the table", () => {
    const css = readFileSync(resolve(import.meta.dirname, "economy.css"), "utf8");
    const rules = [...css.matchAll(/\.rarity-([a-z]+) \{\s*--rc: ([^;]+);/g)].map(([, key, colour]) => [key, colour]);
    expect(rules).toEqual(rarities.map((r) => [r.key, r.color]));
  });

  it.each([
    ["profile_background", "Фон профиля"],
    ["weapon", ""],
    ["constructor", ""],
  ])("type %j is labelled %j", (type, label) => {
    expect(itemTypeLabel(type)).toBe(label);
  });
});

describe("ItemTile", () => {
  it("shows the count from 2, the corner badge, the name as tooltip and the game title", () => {
    render(<ItemTile def={def()} count={2} badge={<span>В продаже</span>} footer={<span>низ</span>} />);
    const tile = screen.getByRole("button");
    expect(tile.textContent).toBe("×2В продажеМедный шлемДемониз");
    expect(screen.getByText("Медный шлем").getAttribute("data-tip")).toBe("Медный шлем");
    expect(tile.getAttribute("aria-pressed")).toBe("false");
  });

  it("shows no count for one copy and the type label without a game", () => {
    render(<ItemTile def={def({ game: null, type: "consumable" })} count={1} active />);
    const tile = screen.getByRole("button");
    expect(tile.textContent).toBe("Медный шлемРасходуемый");
    expect(tile.className).toBe("item-tile active rarity-rare");
    expect(tile.getAttribute("aria-pressed")).toBe("true");
  });

  it.each(["Enter", " "])("is activated by a click and by %j", (key) => {
    const onClick = vi.fn();
    render(<ItemTile def={def()} onClick={onClick} />);
    const tile = screen.getByRole("button");
    fireEvent.click(tile);
    const notCancelled = fireEvent.keyDown(tile, { key });
    expect(notCancelled).toBe(false);
    fireEvent.keyDown(tile, { key: "a" });
    expect(onClick).toHaveBeenCalledTimes(2);
  });

  it("loads the picture lazily; the icon without one scales with its size", () => {
    const { container } = render(
      <>
        <ItemTile def={def({ icon_url: "http://127.0.0.1:8787/i.png" })} />
        <ItemIcon def={def()} size={180} />
      </>,
    );
    expect(container.querySelector(".item-tile img")?.getAttribute("loading")).toBe("lazy");
    const icon = container.querySelector(".item-icon") as HTMLElement;
    expect(icon.style.width).toBe("180px");
    expect(icon.querySelector("svg")?.getAttribute("width")).toBe("72");
  });
});
