// The launcher's sections, each named once: the sidebar, the search and the route table take their
// route, title and icon from here.
import {
  ArrowLeftRight,
  Backpack,
  House,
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

export interface Section {
  route: string;
  title: string;
  icon: LucideIcon;
}

export const sections = {
  store: { route: "/", title: "Магазин", icon: House },
  library: { route: "/library", title: "Библиотека", icon: Library },
  market: { route: "/market", title: "Торговая площадка", icon: Store },
  inventory: { route: "/inventory", title: "Инвентарь", icon: Backpack },
  trades: { route: "/trades", title: "Обмены", icon: ArrowLeftRight },
  wallet: { route: "/wallet", title: "Кошелёк", icon: Wallet },
  friends: { route: "/friends", title: "Друзья", icon: Users },
  messages: { route: "/messages", title: "Сообщения", icon: MessageCircle },
  news: { route: "/news", title: "Новости и события", icon: Newspaper },
  streams: { route: "/streams", title: "Стримы", icon: Monitor },
  settings: { route: "/settings", title: "Настройки", icon: Settings },
  account: { route: "/account", title: "Аккаунт", icon: User },
} as const satisfies Record<string, Section>;
