import { useLayoutEffect, useRef, type ReactNode } from "react";
import { useQuery } from "@tanstack/react-query";
import { Link, useLocation, useNavigate } from "react-router";
import type { LucideIcon } from "lucide-react";

import { useLiveUpdates } from "../../core/live";
import { conversationsQuery, friendRequestsQuery, friendsQuery, tradesQuery } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { invalidateKey } from "../../core/queries";
import { Avatar, ErrorBoundary } from "../../ui";
import { EmailVerificationBanner } from "../signin";
import { DownloadWidget } from "./DownloadWidget";
import { LauncherUpdateBanner } from "./LauncherUpdateBanner";
import { GlobalSearch } from "../search";
import { sections, type Section } from "../sections";
import { WalletPill } from "../wallet";
import { TitleBar, TitleBarSpacer } from "./TitleBar";

// `/` is active only on itself; every other item also below its own path.
export function isActivePath(path: string, to: string): boolean {
  if (to === "/") return path === "/";
  return path === to || path.startsWith(to + "/");
}

export function badgeText(count: number): string {
  return count > 99 ? "99+" : String(count);
}

export interface NavItemProps {
  to: string;
  icon: LucideIcon;
  label: string;
  count?: number;
}

export function NavItem({ to, icon: Icon, label, count }: NavItemProps) {
  const { pathname } = useLocation();
  const active = isActivePath(pathname, to);
  return (
    <Link to={to} className={active ? "nav-item active" : "nav-item"} aria-current={active ? "page" : undefined}>
      <Icon size={18} />
      <span>{label}</span>
      {typeof count === "number" && count > 0 ? (
        // Keyed by the count, so the badge pops in again whenever it changes.
        <span key={count} className="nav-count" aria-label={`${count} новых`}>
          {badgeText(count)}
        </span>
      ) : null}
    </Link>
  );
}

function useSidebarCounts() {
  const api = AuthStore((s) => s.api);
  const conversations = useQuery(conversationsQuery(api));
  const requests = useQuery(friendRequestsQuery(api));
  const trades = useQuery(tradesQuery(api));
  // Nothing on screen: keeps the friends loaded for the search and the presence updates.
  useQuery(friendsQuery(api));
  return {
    unread: (conversations.data ?? []).reduce((sum, c) => sum + (c.unread ?? 0), 0),
    friendRequests: requests.data?.incoming.length ?? 0,
    tradeOffers: trades.data?.incoming.length ?? 0,
  };
}

function PlayerChip() {
  const user = AuthStore((s) => s.user);
  const navigate = useNavigate();
  if (!user) return null;
  return (
    <button
      type="button"
      className="user-chip"
      data-tip="Мой профиль"
      onClick={() => navigate(`/u/${encodeURIComponent(user.username)}`)}
    >
      <Avatar name={user.display_name} src={user.avatar_url} size={38} status="online" />
      <span className="col grow user-chip-text">
        <b className="ellipsis">{user.display_name}</b>
        <span className="small faint ellipsis">@{user.username}</span>
      </span>
    </button>
  );
}

function SectionItem({ section, count }: { section: Section; count?: number }) {
  return <NavItem to={section.route} icon={section.icon} label={section.title} count={count} />;
}

function Sidebar() {
  const counts = useSidebarCounts();
  return (
    <aside className="sidebar" aria-label="Навигация">
      <SectionItem section={sections.store} />
      <SectionItem section={sections.library} />
      <SectionItem section={sections.market} />
      <SectionItem section={sections.inventory} />
      <div className="nav-section">Сообщество</div>
      <SectionItem section={sections.friends} count={counts.friendRequests} />
      <SectionItem section={sections.messages} count={counts.unread} />
      <SectionItem section={sections.trades} count={counts.tradeOffers} />
      <SectionItem section={sections.news} />
      <SectionItem section={sections.streams} />
      <div className="nav-section">Прочее</div>
      <SectionItem section={sections.settings} />
      <div className="sidebar-fill" />
      <DownloadWidget />
      <PlayerChip />
    </aside>
  );
}

/** The content column: banners, then the current screen. */
export function PageContainer({ children }: { children?: ReactNode }) {
  const { pathname } = useLocation();
  const navigate = useNavigate();
  // A new block per first path segment replays the entry animation between sections only.
  const section = pathname.split("/")[1] ?? "";
  // The column outlives the screens in it: a new route starts at the top, not where the last one
  // was left.
  const column = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    if (column.current) column.current.scrollTop = 0;
  }, [pathname]);
  return (
    <main className="content" ref={column}>
      <EmailVerificationBanner />
      <LauncherUpdateBanner />
      <div key={section} className="page-enter">
        {/* Another path starts without the last one's failure. */}
        <ErrorBoundary key={pathname} onRetry={() => void invalidateKey()} onHome={() => navigate("/")}>
          {children}
        </ErrorBoundary>
      </div>
    </main>
  );
}

/** The signed-in frame around the current screen. */
export function Shell({ children }: { children?: ReactNode }) {
  useLiveUpdates();
  return (
    <div className="shell">
      <TitleBar>
        <GlobalSearch />
        <TitleBarSpacer />
        <WalletPill />
      </TitleBar>
      <Sidebar />
      <PageContainer>{children}</PageContainer>
    </div>
  );
}
