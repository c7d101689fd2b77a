import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { createPortal } from "react-dom";
import { Avatar, initials } from "./Avatar";
import { Button } from "./Button";
import { Field, Input } from "./Field";
import { FormBox } from "./FormBox";
import { GameTile } from "./GameTile";
import { IconButton } from "./IconButton";
import { Markdown } from "./Markdown";
import { Modal } from "./Modal";
import { ModalActions } from "./ModalActions";
import { LoadFailedState, ProgressBar } from "./states";
import { Table, TableBody, TableHead, Td, Th, Tr } from "./Table";
import { Tabs } from "./Tabs";
import { Toggle } from "./Toggle";

afterEach(cleanup);

describe("Avatar", () => {
  it.each([
    ["Анна Мария Петрова", "АМ"],
    ["a", "A"],
    ["  leading space", "LS"],
    ["one", "O"],
    ["", ""],
    ["😀 smile", "😀S"],
  ])("initials of %j are %j", (name, text) => {
    expect(initials(name)).toBe(text);
  });

  it("draws the dot only when a status is given, null meaning offline", () => {
    const dot = (status?: string | null) => {
      const { container, unmount } = render(<Avatar name="Иван Петров" status={status} size={40} />);
      const el = container.querySelector<HTMLElement>(".avatar-dot");
      const result = el ? `${el.dataset.status} ${el.style.width}` : "none";
      unmount();
      return result;
    };
    expect(dot(undefined)).toBe("none");
    expect(dot(null)).toBe("offline 12px");
    expect(dot("online")).toBe("online 12px");
    expect(dot("in_game")).toBe("in_game 12px");
    expect(dot("away")).toBe("away 12px");
    expect(dot("busy")).toBe("offline 12px");
    render(<Avatar name="Иван Петров" status="online" size={20} />);
    expect(document.querySelector<HTMLElement>(".avatar-dot")!.style.width).toBe("9px");
  });

  it("shows the picture instead of initials", () => {
    const { container } = render(<Avatar name="Иван" src="https://cdn.test/a.png" />);
    expect(container.querySelector("img")!.getAttribute("src")).toBe("https://cdn.test/a.png");
    expect(container.textContent).toBe("");
  });
});

describe("Modal", () => {
  function setup() {
    const onClose = vi.fn();
    const view = render(
      <Modal title="Удалить игру" onClose={onClose} footer={<button>ok</button>}>
        <p>Текст</p>
      </Modal>,
    );
    const backdrop = document.body.querySelector(".modal-backdrop")!;
    const box = screen.getByRole("dialog");
    return { onClose, view, backdrop, box };
  }

  it("is placed at the end of the body and named by its title", () => {
    const { box, backdrop, view } = setup();
    expect(backdrop.parentElement).toBe(document.body);
    expect(view.container.contains(box)).toBe(false);
    expect(box.getAttribute("aria-modal")).toBe("true");
    expect(screen.getByRole("dialog", { name: "Удалить игру" })).toBe(box);
  });

  it.each([
    ["close button", (_: Element, __: Element) => fireEvent.click(screen.getByRole("button", { name: "Закрыть" })), 1],
    ["Escape anywhere", () => fireEvent.keyDown(window, { key: "Escape" }), 1],
    ["other key", () => fireEvent.keyDown(window, { key: "Enter" }), 0],
    ["press on the backdrop", (backdrop: Element) => fireEvent.mouseDown(backdrop), 1],
    [
      "press in the box, release on the backdrop",
      (backdrop: Element, box: Element) => {
        fireEvent.mouseDown(box.querySelector("p")!);
        fireEvent.mouseUp(backdrop);
        fireEvent.click(backdrop);
      },
      0,
    ],
  ] as const)("%s", (_name, act, calls) => {
    const { onClose, backdrop, box } = setup();
    act(backdrop, box);
    expect(onClose).toHaveBeenCalledTimes(calls);
  });

  function Opener({ field = false }: { field?: boolean }) {
    const [open, setOpen] = useState(false);
    return (
      <>
        <button onClick={() => setOpen(true)}>Удалить</button>
        <button>Ниже на странице</button>
        {open ? (
          <Modal title="Удалить игру?" onClose={() => setOpen(false)} footer={<button>Отмена</button>}>
            {field ? <input aria-label="Цена" autoFocus /> : <p>Текст</p>}
          </Modal>
        ) : null}
      </>
    );
  }

  it("takes the focus, keeps Tab inside and gives the focus back to the opener", async () => {
    const user = userEvent.setup();
    render(<Opener />);
    const opener = screen.getByRole("button", { name: "Удалить" });
    opener.focus();
    await user.keyboard("{Enter}");
    expect(document.activeElement).toBe(screen.getByRole("dialog"));

    const focused = async (keys: string) => {
      await user.keyboard(keys);
      return document.activeElement?.textContent || document.activeElement?.getAttribute("aria-label");
    };
    expect(await focused("{Tab}")).toBe("Закрыть");
    expect(await focused("{Tab}")).toBe("Отмена");
    expect(await focused("{Tab}")).toBe("Закрыть");
    expect(await focused("{Shift>}{Tab}{/Shift}")).toBe("Отмена");

    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("leaves the focus with a field that took it on opening", async () => {
    const user = userEvent.setup();
    render(<Opener field />);
    await user.click(screen.getByRole("button", { name: "Удалить" }));
    expect(document.activeElement).toBe(screen.getByRole("textbox", { name: "Цена" }));
  });

  it("drops its Escape listener when removed or when onClose changes", () => {
    const first = vi.fn();
    const second = vi.fn();
    const { rerender, unmount } = render(<Modal title="t" onClose={first} />);
    rerender(<Modal title="t" onClose={second} />);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
    unmount();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(second).toHaveBeenCalledTimes(1);
  });
});

describe("Tabs", () => {
  const items = [
    { value: "a", label: "Все" },
    { value: "b", label: "Друзья" },
    { value: "c", label: "Заявки" },
  ];

  function Controlled({ start, onChange }: { start: string; onChange: (v: string) => void }) {
    const [value, setValue] = useState(start);
    return (
      <Tabs
        value={value}
        items={items}
        onChange={(v) => {
          onChange(v);
          setValue(v);
        }}
      />
    );
  }

  it.each([
    ["a", "ArrowLeft", "c"],
    ["a", "ArrowRight", "b"],
    ["c", "ArrowRight", "a"],
    ["b", "ArrowLeft", "a"],
  ])("from %s, %s selects %s and focuses it", (start, key, expected) => {
    const onChange = vi.fn();
    render(<Controlled start={start} onChange={onChange} />);
    const tab = screen.getByRole("tab", { selected: true });
    tab.focus();
    fireEvent.keyDown(tab, { key });
    expect(onChange).toHaveBeenCalledWith(expected);
    const selected = screen.getByRole("tab", { selected: true });
    expect(selected).toBe(document.activeElement);
    expect(items.find((i) => i.label === selected.textContent)!.value).toBe(expected);
  });

  it("keeps only the selected tab in the Tab order and selects on click", () => {
    const onChange = vi.fn();
    render(<Tabs value="b" items={items} onChange={onChange} />);
    expect(screen.getAllByRole("tab").map((t) => t.tabIndex)).toEqual([-1, 0, -1]);
    fireEvent.click(screen.getByRole("tab", { name: "Заявки" }));
    expect(onChange).toHaveBeenCalledWith("c");
  });
});

describe("Markdown", () => {
  const links = (container: HTMLElement) =>
    [...container.querySelectorAll("a")].map((a) => [a.textContent, a.getAttribute("href")]);

  it("shows raw HTML as text", () => {
    const { container } = render(<Markdown text={'Hi <b onclick="x()">bold</b>\n\n<script>alert(1)</script>'} />);
    expect(container.querySelector("b, script")).toBeNull();
    expect(container.textContent).toContain('<b onclick="x()">bold</b>');
    expect(container.textContent).toContain("<script>alert(1)</script>");
  });

  it("empties addresses with other schemes and keeps safe and relative ones", () => {
    const text = [
      "[js](javascript:alert(1))",
      "[JS](JAVASCRIPT:alert(1))",
      "[data](data:text/html,hi)",
      "[mail](mailto:team@pelmoran.test)",
      "[web](https://pelmoran.test/x?y=1)",
      "[rel](/news/patch)",
      "[colon-after-slash](a/b:c)",
    ].join(" ");
    const { container } = render(<Markdown text={text} />);
    expect(links(container)).toEqual([
      ["js", ""],
      ["JS", ""],
      ["data", ""],
      ["mail", "mailto:team@pelmoran.test"],
      ["web", "https://pelmoran.test/x?y=1"],
      ["rel", "/news/patch"],
      ["colon-after-slash", "a/b:c"],
    ]);
    expect(container.querySelector("a[target]")).toBeNull();
    expect(container.firstElementChild!.className).toBe("markdown");
  });

  it("has no extensions: tables, strike-through and bare addresses stay text", () => {
    const { container } = render(
      <Markdown text={"| a | b |\n|---|---|\n| 1 | 2 |\n\n~~old~~ https://pelmoran.test"} />,
    );
    expect(container.querySelector("table, del, a")).toBeNull();
  });
});

describe("IconButton", () => {
  it.each([
    ["enabled", { size: "sm" as const, disabled: false }, "btn ghost sm icon", 1],
    ["disabled", { disabled: true }, "btn ghost icon", 0],
  ])("is a real ghost button whose one text is its name and its tip (%s)", async (_, props, classes, clicks) => {
    const onClick = vi.fn();
    render(<IconButton label="Открыть папку" icon={<svg data-testid="ic" />} onClick={onClick} {...props} />);
    const button = screen.getByRole("button", { name: "Открыть папку" });
    expect(button.tagName).toBe("BUTTON");
    expect(button.getAttribute("data-tip")).toBe("Открыть папку");
    expect(button.className).toBe(classes);
    expect([...button.children]).toEqual([screen.getByTestId("ic")]);
    await userEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(clicks);
  });
});

describe("ModalActions", () => {
  it.each([
    ["primary", undefined, false, "btn primary", 1],
    ["danger", "danger" as const, false, "btn danger", 1],
    ["busy", undefined, true, "btn primary", 0],
  ])("puts Отмена first and the %s action after it", async (_, variant, loading, classes, actions) => {
    const onCancel = vi.fn();
    const onClick = vi.fn();
    render(
      <ModalActions onCancel={onCancel} variant={variant} loading={loading} onClick={onClick}>
        Удалить
      </ModalActions>,
    );
    const [cancel, action] = screen.getAllByRole("button");
    expect(cancel.textContent).toBe("Отмена");
    expect(cancel.className).toBe("btn");
    expect(action.className).toBe(classes);
    await userEvent.click(action);
    expect(onClick).toHaveBeenCalledTimes(actions);
    expect(onCancel).not.toHaveBeenCalled();
    await userEvent.click(cancel);
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(onClick).toHaveBeenCalledTimes(actions);
  });
});

describe("Button, ProgressBar, Field, Toggle, GameTile", () => {
  it("toggle reports the new value when its row is clicked", async () => {
    const onChange = vi.fn();
    render(<Toggle checked={false} onChange={onChange} label="Эффекты" hint="Анимации и размытие" />);
    await userEvent.click(screen.getByText("Анимации и размытие"));
    expect(onChange).toHaveBeenCalledWith(true);
  });

  it("builds its classes in order and ignores clicks while loading", async () => {
    const onClick = vi.fn();
    const { rerender } = render(
      <Button variant="primary" size="sm" block icon={<svg data-testid="ic" />} className="x">
        Играть
      </Button>,
    );
    expect(screen.getByRole("button").className).toBe("btn primary sm block x");
    rerender(<Button icon={<svg data-testid="ic" />} aria-label="Меню" />);
    expect(screen.getByRole("button", { name: "Меню" }).className).toBe("btn icon");

    rerender(
      <Button loading icon={<svg data-testid="ic" />} onClick={onClick}>
        Играть
      </Button>,
    );
    const button = screen.getByRole("button") as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(screen.queryByTestId("ic")).toBeNull();
    expect(button.querySelector(".spinner")).not.toBeNull();
    await userEvent.click(button);
    expect(onClick).not.toHaveBeenCalled();
  });

  it.each([
    [1.7, "100%"],
    [0.25, "25%"],
    [-0.2, "0%"],
    [undefined, "0%"],
    [NaN, "0%"],
  ])("progress %s fills %s", (value, width) => {
    const { container } = render(<ProgressBar value={value} />);
    expect(container.querySelector<HTMLElement>(".progress-fill")!.style.width).toBe(width);
  });

  it("focuses the control when its label is clicked and shows the error over the hint", async () => {
    render(
      <Field label="Почта" hint="подсказка" error="Неверный адрес">
        <Input placeholder="mail" />
      </Field>,
    );
    await userEvent.click(screen.getByText("Почта"));
    expect(document.activeElement).toBe(screen.getByPlaceholderText("mail"));
    expect(screen.queryByText("подсказка")).toBeNull();
    expect(screen.getByText("Неверный адрес").className).toBe("field-error");
  });

  it("game tile opens on click and on Enter or Space on itself, not from its action", () => {
    const onClick = vi.fn();
    const onAction = vi.fn();
    render(<GameTile title="Dune" onClick={onClick} action={<button onClick={onAction}>Играть</button>} />);
    const tile = screen.getByRole("link", { name: "Dune" });
    expect(tile.textContent).toContain("D");

    fireEvent.click(screen.getByRole("button", { name: "Играть" }));
    expect(onAction).toHaveBeenCalledTimes(1);
    expect(onClick).not.toHaveBeenCalled();

    fireEvent.keyDown(screen.getByRole("button", { name: "Играть" }), { key: "Enter" });
    expect(onClick).not.toHaveBeenCalled();

    expect(fireEvent.keyDown(tile, { key: "Enter" })).toBe(false); // default prevented
    fireEvent.keyDown(tile, { key: " " });
    fireEvent.keyDown(tile, { key: "a" });
    fireEvent.click(tile);
    expect(onClick).toHaveBeenCalledTimes(3);
  });
});

describe("LoadFailedState", () => {
  it.each([
    ["a screen's block", false],
    ["a card's line", true],
  ])("as %s: says what failed and why, and asks again", async (_form, compact) => {
    const refetch = vi.fn();
    const failed = { error: new Error("Нет связи с сервером"), isFetching: false, refetch };
    const { rerender } = render(
      <LoadFailedState title="Не удалось загрузить кошелёк" failed={failed} compact={compact} />,
    );
    const alert = screen.getByRole("alert");
    expect(alert.textContent).toContain("Не удалось загрузить кошелёк");
    expect(alert.textContent).toContain("Нет связи с сервером");
    await userEvent.click(screen.getByRole("button", { name: "Повторить" }));
    expect(refetch).toHaveBeenCalledOnce();

    rerender(
      <LoadFailedState
        title="Не удалось загрузить кошелёк"
        failed={{ ...failed, isFetching: true }}
        compact={compact}
      />,
    );
    expect((screen.getByRole("button", { name: "Повторить" }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("Table", () => {
  it("is read as a table with its headers, rows and cells, and is no table element", () => {
    const { container } = render(
      <Table className="market-table" aria-label="Сделки">
        <TableHead>
          <Tr>
            <Th>Цена</Th>
            <Th className="num-cell">Количество</Th>
          </Tr>
        </TableHead>
        <TableBody>
          <Tr>
            <Td>10 ₽</Td>
            <Td className="num-cell">3</Td>
          </Tr>
        </TableBody>
      </Table>,
    );
    const table = screen.getByRole("table", { name: "Сделки" });
    expect(table.className).toBe("table market-table");
    expect(screen.getAllByRole("columnheader").map((th) => th.textContent)).toEqual(["Цена", "Количество"]);
    expect(screen.getAllByRole("row").map((row) => row.textContent)).toEqual(["ЦенаКоличество", "10 ₽3"]);
    expect(screen.getAllByRole("cell")[1].className).toBe("table-cell num-cell");
    expect(container.querySelector("table, thead, tbody, tr, td, th")).toBeNull();
  });
});

describe("FormBox", () => {
  // A box with a required name, a checkbox, a plain button, a submit button and a dialog's button
  // drawn from inside it (in the document's body, as a modal is).
  function box(opts: { busy?: boolean } = {}) {
    const onSubmit = vi.fn();
    const other = vi.fn();
    render(
      <FormBox label="Вход" onSubmit={onSubmit}>
        <Field label="Имя">
          <Input name="name" required />
        </Field>
        <input type="checkbox" aria-label="Запомнить" />
        <Button type="button" onClick={other}>
          Другое
        </Button>
        <Button type="submit" disabled={opts.busy}>
          Отправить
        </Button>
        {createPortal(<button>Закрыть диалог</button>, document.body)}
      </FormBox>,
    );
    const name = screen.getByRole("textbox") as HTMLInputElement;
    return { onSubmit, other, name };
  }

  it.each([
    ["Enter in a field", false, "enter", 1],
    ["the submit button", false, "submit", 1],
    ["a plain button", false, "plain", 0],
    ["Enter in a checkbox", false, "checkbox", 0],
    ["a dialog's button", false, "dialog", 0],
    ["Enter while the submit button is disabled", true, "enter", 0],
    ["Enter while a composition is under way", false, "composing", 0],
  ])("%s sends %d time(s)", async (_name, busy, how, sends) => {
    const { onSubmit, name } = box({ busy });
    await userEvent.type(name, "anna");
    if (how === "enter") await userEvent.type(name, "{Enter}");
    if (how === "submit") await userEvent.click(screen.getByRole("button", { name: "Отправить" }));
    if (how === "plain") await userEvent.click(screen.getByRole("button", { name: "Другое" }));
    if (how === "dialog") await userEvent.click(screen.getByRole("button", { name: "Закрыть диалог" }));
    if (how === "checkbox") fireEvent.keyDown(screen.getByRole("checkbox"), { key: "Enter" });
    if (how === "composing") fireEvent.keyDown(name, { key: "Enter", isComposing: true });
    expect(onSubmit).toHaveBeenCalledTimes(sends);
  });

  it("an invalid field stops the send and is reported, by Enter and by the button alike", async () => {
    const { onSubmit, name } = box();
    const invalid = vi.fn();
    name.addEventListener("invalid", invalid);
    await userEvent.type(name, "{Enter}");
    await userEvent.click(screen.getByRole("button", { name: "Отправить" }));
    expect(invalid).toHaveBeenCalledTimes(2);
    expect(onSubmit).not.toHaveBeenCalled();
    await userEvent.type(name, "anna{Enter}");
    expect(onSubmit).toHaveBeenCalledOnce();
  });

  it("is no form element, so the web view keeps nothing of it", () => {
    box();
    expect(document.querySelector("form")).toBeNull();
    expect(screen.getByRole("form", { name: "Вход" })).toBeTruthy();
  });
});
