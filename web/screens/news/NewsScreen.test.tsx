import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { useNavigate } from "react-router";

import { AuthStore } from "../../core/session";
import { NewsScreen } from "./index";
import { event, fakeContent, newsItem, renderAt, useFakeContent, type FakeContent } from "./testing";

let content: FakeContent;

beforeEach(() => {
  content = useFakeContent(fakeContent());
});

afterEach(() => {
  cleanup();
  AuthStore.setState(AuthStore.getInitialState(), true);
});

// A way to move within the same router without a link on screen.
function GoTo({ to }: { to: string }) {
  const navigate = useNavigate();
  return (
    <button type="button" onClick={() => navigate(to)}>
      go
    </button>
  );
}

// Both paths draw the same tree, as the route table does, so the router keeps NewsScreen mounted.
const screenWithGoTo = () => (
  <>
    <NewsScreen />
    <GoTo to="/news/first-light" />
  </>
);

function open(path: string) {
  return renderAt(path, [
    ["/news", screenWithGoTo()],
    ["/news/:slug", screenWithGoTo()],
  ]);
}

const settle = () => act(async () => {});
const heading = () => screen.getByRole("heading", { level: 1 }).textContent;

describe("NewsScreen lists", () => {
  it("asks for both lists at once, on the news tab, with their queries", async () => {
    content.news.mockResolvedValue([newsItem(), newsItem({ id: "n2", slug: "s2", title: "Второй" })]);
    open("/news");
    await settle();
    expect(content.news).toHaveBeenCalledWith({ limit: 50 });
    expect(content.events).toHaveBeenCalledWith({ include_past: false });
    expect(heading()).toBe("Новости");
    expect(screen.getByText("Что нового у студии и в наших играх")).toBeTruthy();
    expect(screen.getAllByRole("heading", { level: 3 }).map((h) => h.textContent)).toEqual(["Первый свет", "Второй"]);
  });

  it("switches the head and the grid by tab without asking again", async () => {
    content.events.mockResolvedValue([event({ title: "Бета-тест" })]);
    open("/news");
    await settle();
    fireEvent.click(screen.getByRole("tab", { name: "События" }));
    expect(heading()).toBe("События");
    expect(screen.getByText("Турниры, бета-тесты и праздники в играх")).toBeTruthy();
    expect(screen.getByText("Бета-тест")).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "Новости" }));
    await settle();
    expect(content.news).toHaveBeenCalledTimes(1);
    expect(content.events).toHaveBeenCalledTimes(1);
  });

  it("lists only the events that have not ended, and says so when none is left", async () => {
    const past = event({
      id: "e0",
      title: "Прошлый стрим",
      starts_at: "2025-11-28T10:00:00Z",
      ends_at: "2025-11-29T10:00:00Z",
    });
    content.events.mockResolvedValue([past, event({ title: "Бета-тест" })]);
    open("/news");
    await settle();
    fireEvent.click(screen.getByRole("tab", { name: "События" }));
    expect(screen.getAllByRole("heading", { level: 3 }).map((h) => h.textContent)).toEqual(["Бета-тест"]);
    cleanup();
    content.events.mockResolvedValue([past]);
    open("/news");
    await settle();
    fireEvent.click(screen.getByRole("tab", { name: "События" }));
    expect(screen.getByText("Нет запланированных событий")).toBeTruthy();
  });

  it("empty lists show their empty states", async () => {
    content.news.mockResolvedValue([]);
    content.events.mockResolvedValue([]);
    open("/news");
    await settle();
    expect(screen.getByText("Новостей пока нет")).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "События" }));
    expect(screen.getByText("Нет запланированных событий")).toBeTruthy();
    expect(screen.getByText("Турниры и ивенты появятся здесь — следите за новостями.")).toBeTruthy();
  });

  it("failed lists say so, with the reason and a way to ask again, never that there is nothing", async () => {
    content.news
      .mockRejectedValueOnce(new Error("Нет соединения с сервером. Проверьте интернет."))
      .mockResolvedValue([newsItem()]);
    content.events.mockRejectedValue(new Error("Нет соединения с сервером. Проверьте интернет."));
    open("/news");
    await settle();
    expect(screen.getByText("Не удалось загрузить новости")).toBeTruthy();
    expect(screen.getByText("Нет соединения с сервером. Проверьте интернет.")).toBeTruthy();
    expect(screen.queryByText("Новостей пока нет")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Повторить" }));
    await settle();
    expect(screen.queryByText("Не удалось загрузить новости")).toBeNull();
    expect(content.news).toHaveBeenCalledTimes(2);
    fireEvent.click(screen.getByRole("tab", { name: "События" }));
    expect(screen.getByText("Не удалось загрузить события")).toBeTruthy();
    expect(screen.queryByText("Нет запланированных событий")).toBeNull();
  });

  it("shows the loading state until the answer comes", async () => {
    content.news.mockReturnValue(new Promise(() => {}));
    open("/news");
    await settle();
    expect(screen.getByText("Загрузка…")).toBeTruthy();
  });
});

describe("NewsScreen article", () => {
  it("makes no list requests and shows the article with its Markdown body", async () => {
    content.newsItem.mockResolvedValue(
      newsItem({ body: "Первый **абзац**", game: { slug: "moth", title: "Moth Lantern" } }),
    );
    const { container } = open("/news/first-light");
    await settle();
    expect(content.newsItem).toHaveBeenCalledWith("first-light");
    expect(content.news).not.toHaveBeenCalled();
    expect(content.events).not.toHaveBeenCalled();
    expect(heading()).toBe("Первый свет");
    expect(container.querySelector("img.news-article-cover")?.getAttribute("src")).toBe(
      "https://cdn.example.test/n1.png",
    );
    expect(container.querySelector(".markdown strong")?.textContent).toBe("абзац");
    expect(screen.getByText("Moth Lantern")).toBeTruthy();
  });

  it("has no picture without a cover and an empty body without one", async () => {
    content.newsItem.mockResolvedValue(newsItem({ cover_url: null, body: null }));
    const { container } = open("/news/first-light");
    await settle();
    expect(container.querySelector("img")).toBeNull();
    expect(container.querySelector(".markdown")?.textContent).toBe("");
  });

  it.each([
    ["missing", "Новость не найдена", () => Promise.reject(Object.assign(new Error("Не найдено"), { status: 404 }))],
    ["failed", "Не удалось загрузить новость", () => Promise.reject(new Error("Нет соединения"))],
  ])("a %s article reads «%s»", async (_name, title, answer) => {
    content.newsItem.mockImplementation(answer as never);
    open("/news/gone");
    await settle();
    expect(screen.getByText(title)).toBeTruthy();
  });

  it("«Все новости» goes back to the lists on the news tab", async () => {
    content.newsItem.mockResolvedValue(newsItem());
    open("/news");
    await settle();
    fireEvent.click(screen.getByRole("tab", { name: "События" }));
    expect(heading()).toBe("События");
    fireEvent.click(screen.getByRole("button", { name: "go" }));
    await settle();
    expect(screen.getByTestId("where").textContent).toBe("/news/first-light");
    fireEvent.click(screen.getByRole("button", { name: "Все новости" }));
    await settle();
    expect(screen.getByTestId("where").textContent).toBe("/news");
    expect(heading()).toBe("Новости");
    expect(screen.getByRole("tab", { name: "Новости" }).getAttribute("aria-selected")).toBe("true");
  });
});
