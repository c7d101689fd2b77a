import { useQuery } from "@tanstack/react-query";
import { useNavigate } from "react-router";
import { ArrowLeft, Newspaper } from "lucide-react";

import { isNotFound } from "../../core/errors";
import { newsItemQuery } from "../../core/queries";
import { formatDate } from "../../core/format";
import { AuthStore } from "../../core/session";
import { Button, EmptyState, LoadFailedState, LoadingState, Markdown } from "../../ui";

export function NewsItemView({ slug }: { slug: string }) {
  const api = AuthStore((s) => s.api);
  const navigate = useNavigate();
  const query = useQuery(newsItemQuery(api, slug));

  if (query.isPending) return <LoadingState />;
  const item = query.data;
  if (!item && query.isError && !isNotFound(query.error)) {
    return <LoadFailedState title="Не удалось загрузить новость" failed={query} />;
  }
  if (!item) return <EmptyState icon={<Newspaper size={36} />} title="Новость не найдена" />;

  return (
    <article className="col news-article">
      <div>
        <Button variant="ghost" icon={<ArrowLeft size={16} />} onClick={() => navigate("/news")}>
          Все новости
        </Button>
      </div>
      {item.cover_url ? <img className="news-article-cover" src={item.cover_url} alt="" /> : null}
      <div className="row gap-s small faint">
        {item.game ? <span className="badge">{item.game.title}</span> : null}
        <span>{formatDate(item.published_at)}</span>
      </div>
      <h1>{item.title}</h1>
      <Markdown text={item.body ?? ""} />
    </article>
  );
}
