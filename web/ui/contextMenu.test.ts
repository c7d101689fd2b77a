import { afterEach, beforeAll, describe, expect, it } from "vitest";

import { limitContextMenu } from "./contextMenu";

beforeAll(() => limitContextMenu(window));
afterEach(() => {
  document.body.innerHTML = "";
  window.getSelection()?.removeAllRanges();
});

function rightClick(target: Element): boolean {
  const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2 });
  target.dispatchEvent(event);
  return !event.defaultPrevented;
}

function select(node: Node) {
  const range = document.createRange();
  range.selectNodeContents(node);
  window.getSelection()?.addRange(range);
}

describe("the web view's own menu", () => {
  it.each([
    ["a text input", "<input type='text' />"],
    ["a password field", "<input type='password' />"],
    ["a money field", "<input inputmode='decimal' />"],
    ["a text area", "<textarea></textarea>"],
  ])("stays in %s, for cut, copy and paste", (_, html) => {
    document.body.innerHTML = html;
    expect(rightClick(document.body.firstElementChild!)).toBe(true);
  });

  it.each([
    ["the page", "<div><p>Магазин</p></div>"],
    ["a button", "<button>Купить</button>"],
    ["a checkbox", "<input type='checkbox' />"],
    ["a link", "<a href='#/market'>Торговая площадка</a>"],
  ])("is not offered on %s, where it would only navigate", (_, html) => {
    document.body.innerHTML = html;
    expect(rightClick(document.body.querySelector("p, button, input, a")!)).toBe(false);
  });

  it("stays over selected text, to copy it, but not over a selected link", () => {
    document.body.innerHTML = "<p>Текст игрока</p><a href='#/u/alice'>Алиса</a>";
    const [text, link] = [document.querySelector("p")!, document.querySelector("a")!];
    select(text);
    expect(rightClick(text)).toBe(true);
    window.getSelection()?.removeAllRanges();
    select(link);
    expect(rightClick(link)).toBe(false);
  });
});
