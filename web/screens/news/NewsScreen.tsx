import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { useParams } from "react-router";
import { CalendarDays, Newspaper } from "lucide-react";

import { eventsAllQuery, newsAllQuery } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { EmptyState, LoadFailedState, LoadingState, Tabs } from "../../ui";
import { EventCard } from "./EventCard";
import { currentAndComing } from "./eventStatus";
import { NewsCard } from "./NewsCard";
import { NewsItemView } from "./NewsItemView";
import "./news.css";

type NewsTab = "news" | "events";

const tabs = [
  { value: "news" as const, label: "Новости" },
  { value: "events" as const, label: "События" },
];

const heads: Record<NewsTab, { title: string; subtitle: string }> = {
  news: { title: "Новости", subtitle: "Что нового у студии и в наших играх" },
  events: { title: "События", subtitle: "Турниры, бета-тесты и праздники в играх" },
};

// The tab lives here, not in NewsScreen: the router keeps NewsScreen mounted between /news and
// /news/:slug, and coming back from an article must land on the news tab.
function NewsLists() {
  const api = AuthStore((s) => s.api);
  const [tab, setTab] = useState<NewsTab>("news");
  // Both lists load at once, whatever the tab.
  const news = useQuery(newsAllQuery(api));
  const events = useQuery(eventsAllQuery(api));

  const head = heads[tab];
  // The list asks for current and coming events only; one that ended since is left out too.
  const eventList = currentAndComing(events.data ?? []);
  return (
    <div className="page">
      <div className="page-head between">
        <div>
          <h1>{head.title}</h1>
          <p className="muted">{head.subtitle}</p>
        </div>
        <Tabs value={tab} onChange={setTab} items={tabs} />
      </div>
      {tab === "news" ? (
        news.isPending ? (
          <LoadingState />
        ) : news.isError && !news.data ? (
          <LoadFailedState title="Не удалось загрузить новости" failed={news} />
        ) : news.data?.length ? (
          <div className="news-grid">
            {news.data.map((item) => (
              <NewsCard key={item.id} item={item} />
            ))}
          </div>
        ) : (
          <EmptyState icon={<Newspaper size={36} />} title="Новостей пока нет" />
        )
      ) : events.isPending ? (
        <LoadingState />
      ) : events.isError && !events.data ? (
        <LoadFailedState title="Не удалось загрузить события" failed={events} />
      ) : eventList.length ? (
        <div className="news-grid">
          {eventList.map((event) => (
            <EventCard key={event.id} event={event} />
          ))}
        </div>
      ) : (
        <EmptyState icon={<CalendarDays size={36} />} title="Нет запланированных событий">
          Турниры и ивенты появятся здесь — следите за новостями.
        </EmptyState>
      )}
    </div>
  );
}

/** `/news` with the news and events tabs; `/news/:slug` with one article and nothing else. */
export function NewsScreen() {
  const { slug } = useParams();
  if (slug) {
    return (
      <div className="page">
        <NewsItemView slug={slug} />
      </div>
    );
  }
  return <NewsLists />;
}
