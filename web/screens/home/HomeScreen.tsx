// The start page: greeting, the featured game, the continue and friends tiles, the catalogue,
// the nearest events and the latest news.
import { useState, type ReactNode } from "react";
import { useQuery } from "@tanstack/react-query";
import { CalendarDays, Gamepad2 } from "lucide-react";
import { useNavigate } from "react-router";

import type { GameSummary } from "../../core/api";
import { formatWeekday } from "../../core/format";
import { GamesStore } from "../../core/games";
import { eventsQuery, friendsQuery, gamesQuery, newsHomeQuery } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { Button, ChipGroup, EmptyState, GameTile, LoadFailedState, TileSkeletons, failedLoad } from "../../ui";
import { EventCard, NewsCard, currentAndComing } from "../news";
import { ContinueTile } from "./ContinueTile";
import { FriendsOnlineTile } from "./FriendsOnlineTile";
import { linkTile } from "./linkTile";
import { storeBadges } from "./storeBadges";
import { greeting, pluralRu } from "./text";
import "./home.css";

type CatalogueFilter = "all" | "free" | "online" | "owned";

const filterTests: Record<CatalogueFilter, (game: GameSummary) => boolean> = {
  all: () => true,
  free: (game) => game.is_free,
  online: (game) => game.multiplayer,
  owned: (game) => game.owned,
};

const gamePath = (slug: string) => `/games/${encodeURIComponent(slug)}`;

// A section of the page's lower half: its heading, a button to the full list, and a few cards.
function NewsCards(props: { title: string; icon?: ReactNode; more: string; onMore: () => void; children: ReactNode }) {
  return (
    <section>
      <div className="section-title">
        {props.icon}
        <h2>{props.title}</h2>
        <Button variant="ghost" size="sm" className="home-more" onClick={props.onMore}>
          {props.more}
        </Button>
      </div>
      <div className="home-card-grid">{props.children}</div>
    </section>
  );
}

function todayText(now: Date): string {
  return formatWeekday(now);
}

function subtitle(online: number, installed: number): string {
  const parts: string[] = [];
  if (online > 0) parts.push(`${online} ${pluralRu(online, "друг", "друга", "друзей")} в сети`);
  if (installed > 0) {
    parts.push(`${installed} ${pluralRu(installed, "игра установлена", "игры установлены", "игр установлено")}`);
  }
  return parts.length > 0 ? parts.join(" · ") : "Рады видеть вас в Pelmoran";
}

function FeaturedTile({ game }: { game: GameSummary }) {
  const navigate = useNavigate();
  const picture = game.hero_url || game.cover_url;
  const label = game.owned ? "Открыть" : game.is_free ? "Играть бесплатно" : "Подробнее";
  return (
    <div className="hero home-featured" aria-label={game.title} {...linkTile(() => navigate(gamePath(game.slug)))}>
      {picture ? <img className="hero-media" src={picture} alt="" /> : null}
      <div className="hero-text col">
        <div>
          <span className="badge accent">Рекомендуем</span>
        </div>
        <h2 className="hero-headline">{game.title}</h2>
        {game.tagline ? <p className="muted home-featured-tagline">{game.tagline}</p> : null}
        <div className="row wrap">
          {/* The tile is the link; the button only shows where to click. */}
          <Button variant="primary" size="lg" tabIndex={-1}>
            {label}
          </Button>
          <div className="row wrap gap-s">{storeBadges(game)}</div>
        </div>
      </div>
    </div>
  );
}

function Catalogue({ games }: { games: readonly GameSummary[] }) {
  const navigate = useNavigate();
  const [filter, setFilter] = useState<CatalogueFilter>("all");
  const shown = games.filter(filterTests[filter]);
  return (
    <section>
      <div className="section-title wrap">
        <h2>Каталог</h2>
        <ChipGroup<CatalogueFilter>
          value={filter}
          onChange={setFilter}
          items={[
            { value: "all", label: `Все · ${games.length}` },
            { value: "free", label: "Бесплатные" },
            { value: "online", label: "С онлайном" },
            { value: "owned", label: "В библиотеке" },
          ]}
        />
      </div>
      {shown.length === 0 ? (
        <p className="muted">Здесь пока пусто — попробуйте другой фильтр.</p>
      ) : (
        // A new grid per filter, so that its entrance plays again.
        <div key={filter} className="grid-cards stagger">
          {shown.map((game) => (
            <GameTile
              key={game.id}
              title={game.title}
              cover={game.cover_url}
              subtitle={game.tagline || undefined}
              badges={storeBadges(game)}
              onClick={() => navigate(gamePath(game.slug))}
            />
          ))}
        </div>
      )}
    </section>
  );
}

export function HomeScreen() {
  const navigate = useNavigate();
  const api = AuthStore((s) => s.api);
  const displayName = AuthStore((s) => s.user?.display_name ?? "");
  const installedCount = GamesStore((s) => Object.keys(s.installed).length);

  // A failed catalogue or friends list says so; news and events show only when there are some.
  const games = useQuery(gamesQuery(api));
  const friends = useQuery(friendsQuery(api));
  const news = useQuery(newsHomeQuery(api));
  const events = useQuery(eventsQuery(api));

  const catalogue = games.data ?? [];
  const friendList = friends.data ?? [];
  const newsList = news.data ?? [];
  // The nearest events: the platform sends past ones too, which have no place here.
  const eventList = currentAndComing(events.data ?? []);
  const onlineCount = friendList.filter((f) => f.presence != null).length;
  const now = new Date();

  return (
    <div className="page">
      <header className="home-head">
        <div className="small muted home-date">{todayText(now)}</div>
        <h1 className="display">
          <span className="home-greeting">{`${greeting(now)}, ${displayName}!`}</span>
          <span className="home-question">Во что сыграем сегодня?</span>
        </h1>
        <p className="muted">{subtitle(onlineCount, installedCount)}</p>
      </header>

      {games.isPending ? (
        <TileSkeletons count={4} />
      ) : failedLoad(games) ? (
        <LoadFailedState title="Не удалось загрузить каталог" failed={games} />
      ) : catalogue.length === 0 ? (
        <EmptyState icon={<Gamepad2 size={36} />} title="Игры скоро появятся">
          Студия готовит первые релизы. Загляните позже!
        </EmptyState>
      ) : (
        <>
          <div className="bento">
            <FeaturedTile game={catalogue[0]} />
            <ContinueTile games={catalogue} />
            <FriendsOnlineTile friends={friendList} failed={failedLoad(friends) !== null} />
          </div>
          <Catalogue games={catalogue} />
        </>
      )}

      {eventList.length > 0 ? (
        <NewsCards
          title="Ближайшие события"
          icon={<CalendarDays size={20} aria-hidden="true" />}
          more="Все события"
          onMore={() => navigate("/news")}
        >
          {eventList.slice(0, 3).map((event) => (
            <EventCard key={event.id} event={event} />
          ))}
        </NewsCards>
      ) : null}

      {newsList.length > 0 ? (
        <NewsCards title="Новости" more="Все новости" onMore={() => navigate("/news")}>
          {newsList.slice(0, 3).map((item) => (
            <NewsCard key={item.id} item={item} />
          ))}
        </NewsCards>
      ) : null}
    </div>
  );
}
