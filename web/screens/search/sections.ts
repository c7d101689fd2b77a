import {
  ArrowLeftRight,
  Backpack,
  Library,
  MessageCircle,
  Monitor,
  Newspaper,
  Settings,
  Store,
  User,
  Users,
  Wallet,
  type LucideIcon,
} from "lucide-react";

export interface SearchSection {
  route: string;
  title: string;
  words: string;
  icon: LucideIcon;
}

// The launcher's sections as the search offers them; the first four stand for all of them in an empty search.
export const SearchSections: readonly SearchSection[] = [
  { route: "/", title: "Магазин", words: "главная магазин игры каталог", icon: Store },
  { route: "/library", title: "Библиотека", words: "библиотека мои игры установленные", icon: Library },
  {
    route: "/market",
    title: "Торговая площадка",
    words: "торговая площадка рынок маркет купить продать предметы",
    icon: Store,
  },
  { route: "/inventory", title: "Инвентарь", words: "инвентарь предметы скины фоны", icon: Backpack },
  { route: "/trades", title: "Обмены", words: "обмен трейд обменяться", icon: ArrowLeftRight },
  { route: "/wallet", title: "Кошелёк", words: "кошелёк баланс деньги", icon: Wallet },
  { route: "/friends", title: "Друзья", words: "друзья заявки добавить", icon: Users },
  { route: "/messages", title: "Сообщения", words: "сообщения чат диалоги", icon: MessageCircle },
  { route: "/news", title: "Новости и события", words: "новости события турниры", icon: Newspaper },
  { route: "/streams", title: "Стримы", words: "стримы twitch трансляции", icon: Monitor },
  { route: "/settings", title: "Настройки", words: "настройки обновления загрузки папка", icon: Settings },
  { route: "/account", title: "Аккаунт", words: "аккаунт профиль пароль почта безопасность", icon: User },
];
