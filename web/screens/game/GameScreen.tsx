import { useQuery } from "@tanstack/react-query";
import { useNavigate, useParams } from "react-router";
import { Trophy } from "lucide-react";

import type { Achievement, Build, Game } from "../../core/api";
import { isNotFound } from "../../core/errors";
import { formatBytes, formatDate } from "../../core/format";
import { gameQuery, newsGameQuery } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { Button, EmptyState, LoadFailedState, LoadingState, Markdown, ProgressBar } from "../../ui";
import { NewsCard } from "../news";
import { stableBuild } from "./choice";
import { GameActionBar } from "./GameActionBar";
import "./game.css";

/** The page of one game at /games/:slug. */
export function GameScreen() {
  const { slug = "" } = useParams();
  const navigate = useNavigate();
  const api = AuthStore((s) => s.api);

  const gameAnswer = useQuery(gameQuery(api, slug));
  const newsAnswer = useQuery(newsGameQuery(api, slug));

  if (gameAnswer.isPending) return <LoadingState />;
  const game = gameAnswer.data;
  if (!game && gameAnswer.isError && !isNotFound(gameAnswer.error)) {
    return <LoadFailedState title="Не удалось загрузить игру" failed={gameAnswer} />;
  }
  if (!game) {
    return (
      <EmptyState title="Игра не найдена">
        <Button onClick={() => navigate("/")}>В магазин</Button>
      </EmptyState>
    );
  }

  const stable = stableBuild(game);
  const screenshots = game.screenshots ?? [];
  // A failed news request leaves no data, which hides the section.
  const news = newsAnswer.data ?? [];
  const picture = game.hero_url || game.cover_url;

  return (
    <>
      <section className="game-hero">
        {picture ? <img className="hero-media" src={picture} alt="" /> : null}
        <div className="game-hero-body col">
          <div className="row wrap gap-s">
            {(game.tags ?? []).map((tag, i) => (
              <span key={`${i}-${tag}`} className="badge">
                {tag}
              </span>
            ))}
            {game.tester ? <span className="badge violet">Тестировщик</span> : null}
          </div>
          <h1 className="display game-hero-headline">{game.title}</h1>
          {game.tagline ? <p className="muted game-tagline">{game.tagline}</p> : null}
          <GameActionBar key={game.slug} game={game} />
        </div>
      </section>

      <div className="page game-layout">
        <div className="game-main col gap-l">
          {screenshots.length > 0 ? (
            <div className="game-shots">
              {screenshots.map((src, i) => (
                <img key={`${i}-${src}`} src={src} alt="" loading="lazy" />
              ))}
            </div>
          ) : null}

          <section className="card">
            <h3 className="game-card-title">Об игре</h3>
            {game.description ? (
              <Markdown text={game.description} />
            ) : (
              <p className="muted">Описание появится позже.</p>
            )}
          </section>

          {stable?.changelog ? <Changelog build={stable} changelog={stable.changelog} /> : null}

          {news.length > 0 ? (
            <section>
              <div className="section-title">
                <h2>Новости игры</h2>
              </div>
              <div className="game-news">
                {news.map((item) => (
                  <NewsCard key={item.id} item={item} />
                ))}
              </div>
            </section>
          ) : null}
        </div>

        <aside className="game-side col gap-l">
          <Achievements list={game.achievements ?? []} />
          <Facts game={game} stable={stable} />
        </aside>
      </div>
    </>
  );
}

function Changelog({ build, changelog }: { build: Build; changelog: string }) {
  return (
    <section className="card">
      <div className="row between game-card-title">
        <h3>Что нового в {build.version}</h3>
        <span className="faint small">{formatDate(build.published_at)}</span>
      </div>
      <Markdown text={changelog} />
    </section>
  );
}

function Achievements({ list }: { list: Achievement[] }) {
  const total = list.length;
  const unlocked = list.filter((a) => a.unlocked_at).length;
  return (
    <section className="card col gap-s game-achievements">
      <div className="row between">
        <h3 className="row gap-s">
          <Trophy size={18} className="game-trophy" />
          Достижения
        </h3>
        <span className="num">
          {unlocked}/{total}
        </span>
      </div>
      {total > 0 ? <ProgressBar value={unlocked / total} /> : <p className="muted">У этой игры пока нет достижений.</p>}
      {list.map((a) => (
        <div key={a.key} className={a.unlocked_at ? "achievement" : "achievement locked"} data-testid="achievement">
          {a.icon_url ? (
            <img src={a.icon_url} alt="" />
          ) : (
            <span className="game-achievement-mark">
              <Trophy size={20} />
            </span>
          )}
          <div className="grow col game-achievement-text">
            <b>{a.title}</b>
            <span className="small muted">{a.description}</span>
          </div>
          <span className="num small">{a.points}</span>
        </div>
      ))}
    </section>
  );
}

function Facts({ game, stable }: { game: Game; stable: Build | null }) {
  return (
    <section className="card col gap-s game-facts">
      <Fact label="Режим" value={game.multiplayer ? "Одиночная + онлайн" : "Одиночная"} />
      {stable ? (
        <>
          <Fact label="Размер" value={formatBytes(stable.size)} />
          <Fact label="Обновлено" value={formatDate(stable.published_at)} />
        </>
      ) : null}
    </section>
  );
}

function Fact({ label, value }: { label: string; value: string }) {
  return (
    <div className="row between">
      <span className="muted">{label}</span>
      <span>{value}</span>
    </div>
  );
}
