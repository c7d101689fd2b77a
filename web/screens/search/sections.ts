import { Store } from "lucide-react";

import { sections, type Section } from "../sections";

export interface SearchSection extends Section {
  words: string;
}

// The launcher's sections as the search offers them; the first four stand for all of them in an empty search.
export const SearchSections: readonly SearchSection[] = [
  // The search draws the store with the shop, as it draws the market; the sidebar with the house.
  { ...sections.store, icon: Store, words: "главная магазин игры каталог" },
  { ...sections.library, words: "библиотека мои игры установленные" },
  { ...sections.market, words: "торговая площадка рынок маркет купить продать предметы" },
  { ...sections.inventory, words: "инвентарь предметы скины фоны" },
  { ...sections.trades, words: "обмен трейд обменяться" },
  { ...sections.wallet, words: "кошелёк баланс деньги" },
  { ...sections.friends, words: "друзья заявки добавить" },
  { ...sections.messages, words: "сообщения чат диалоги" },
  { ...sections.news, words: "новости события турниры" },
  { ...sections.streams, words: "стримы twitch трансляции" },
  { ...sections.settings, words: "настройки обновления загрузки папка" },
  { ...sections.account, words: "аккаунт профиль пароль почта безопасность" },
];
