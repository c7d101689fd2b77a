// The games the player owns, with one action per tile: play, install, or why neither is possible.
import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { Download, Library, Play } from "lucide-react";
import { useNavigate } from "react-router";

import type { LibraryGame } from "../../core/api";
import { GamesStore } from "../../core/games";
import type { BusyKind } from "../../core/games";
import { libraryQuery } from "../../core/queries";
import type { InstalledGame } from "../../core/native";
import { formatBytes } from "../../core/format";
import { AuthStore, osName } from "../../core/session";
import { Button, EmptyState, GameTile, LoadFailedState, Tabs, TileSkeletons } from "../../ui";
import { entry, hasUpdate, installBranch } from "./libraryRules";
import { pluralRu } from "./text";
import "./home.css";

type LibraryTab = "all" | "installed";

interface TileProps {
  game: LibraryGame;
  record: InstalledGame | undefined;
  running: boolean;
  busy: BusyKind | undefined;
}

function LibraryTile({ game, record, running, busy }: TileProps) {
  const navigate = useNavigate();
  const install = GamesStore((s) => s.install);
  const launch = GamesStore((s) => s.launch);
  const update = hasUpdate(game, record);
  const branch = installBranch(game, record);

  let badge = null;
  if (running) badge = <span className="badge cyan">Запущена</span>;
  else if (update) badge = <span className="badge accent">Обновление</span>;
  else if (record) badge = <span className="badge green">Установлена</span>;

  let action = null;
  if (running) action = null;
  else if (busy !== undefined) {
    action = (
      <Button size="sm" loading>
        Загрузка
      </Button>
    );
  } else if (record) {
    action = (
      <Button
        size="sm"
        variant="green"
        icon={<Play size={14} fill="currentColor" aria-hidden="true" />}
        onClick={() => void launch(game.slug, game.title, record.branch)}
      >
        Играть
      </Button>
    );
  } else if (branch !== null) {
    action = (
      <Button
        size="sm"
        variant="primary"
        icon={<Download size={14} aria-hidden="true" />}
        onClick={() => void install(game.slug, branch).catch(() => {})}
      >
        Установить
      </Button>
    );
  } else if (game.branches.some((b) => (b.platforms?.length ?? 0) > 0)) {
    action = (
      <Button size="sm" disabled>
        {`Нет версии для ${osName}`}
      </Button>
    );
  }

  return (
    <GameTile
      title={game.title}
      cover={game.cover_url}
      subtitle={record ? `${record.version} · ${formatBytes(record.size)}` : "Не установлена"}
      badges={badge}
      action={action}
      onClick={() => navigate(`/games/${encodeURIComponent(game.slug)}`)}
    />
  );
}

export function LibraryScreen() {
  const navigate = useNavigate();
  const api = AuthStore((s) => s.api);
  const installed = GamesStore((s) => s.installed);
  const running = GamesStore((s) => s.running);
  const busy = GamesStore((s) => s.busy);
  const [tab, setTab] = useState<LibraryTab>("all");

  const library = useQuery(libraryQuery(api));
  const games = library.data ?? [];
  const count = games.length;
  // Every installed game counts, also one the library no longer lists.
  const installedCount = Object.keys(installed).length;
  const shown = tab === "installed" ? games.filter((g) => entry(installed, g.slug) !== undefined) : games;

  return (
    <div className="page">
      <div className="page-head between">
        <div>
          <h1>Библиотека</h1>
          <p className="muted">{`${count} ${pluralRu(count, "игра", "игры", "игр")} · установлено ${installedCount}`}</p>
        </div>
        <Tabs<LibraryTab>
          value={tab}
          onChange={setTab}
          items={[
            { value: "all", label: `Все (${count})` },
            { value: "installed", label: `Установленные (${installedCount})` },
          ]}
        />
      </div>

      {library.isPending ? (
        <TileSkeletons count={4} />
      ) : library.isError && !library.data ? (
        <LoadFailedState title="Не удалось загрузить библиотеку" failed={library} />
      ) : shown.length === 0 ? (
        tab === "all" ? (
          <EmptyState icon={<Library size={36} />} title="Библиотека пуста">
            <p>Добавьте бесплатную игру из магазина — она появится здесь.</p>
            <Button variant="primary" className="home-empty-action" onClick={() => navigate("/")}>
              Открыть магазин
            </Button>
          </EmptyState>
        ) : (
          <EmptyState icon={<Library size={36} />} title="Нет установленных игр">
            Установите игру из библиотеки, чтобы она появилась здесь.
          </EmptyState>
        )
      ) : (
        <div className="grid-cards stagger">
          {shown.map((game) => (
            <LibraryTile
              key={game.id}
              game={game}
              record={entry(installed, game.slug)}
              running={entry(running, game.slug) === true}
              busy={entry(busy, game.slug)}
            />
          ))}
        </div>
      )}
    </div>
  );
}
