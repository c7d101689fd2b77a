import { Link } from "react-router";
import { Pin } from "lucide-react";

import type { NewsItem } from "../../core/api";
import { formatDate } from "../../core/format";

/** The cover of a news card, or the launcher logo on a soft glow in the same 16:8 shape. */
export function NewsCover({ url }: { url: string | null | undefined }) {
  if (url) return <img className="news-cover" src={url} alt="" loading="lazy" />;
  return (
    <div className="news-cover placeholder" data-testid="news-cover-placeholder">
      <img src="/logo.svg" alt="" />
    </div>
  );
}

export function NewsCard({ item }: { item: NewsItem }) {
  return (
    <Link to={`/news/${encodeURIComponent(item.slug)}`} className="card flat hover news-card">
      <NewsCover url={item.cover_url} />
      <div className="news-card-body">
        <div className="row gap-s small faint news-meta">
          {item.pinned ? <Pin size={13} className="news-pin" aria-label="Закреплено" /> : null}
          {item.game ? <span className="badge">{item.game.title}</span> : null}
          <span>{formatDate(item.published_at)}</span>
        </div>
        <h3>{item.title}</h3>
        {item.summary ? <p className="small muted">{item.summary}</p> : null}
      </div>
    </Link>
  );
}
