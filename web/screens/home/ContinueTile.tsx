// The home tile that brings the player back to a game: the running one, else an installed one that
// this player can play.
import { Library, Play } from "lucide-react";
import { useNavigate } from "react-router";

import type { GameSummary } from "../../core/api";
import { GamesStore } from "../../core/games";
import { Button } from "../../ui";
import { entry } from "./libraryRules";
import { linkTile } from "./linkTile";

function chosenSlug(
  games: readonly GameSummary[],
  running: Readonly<Record<string, boolean>>,
  installedOrder: readonly string[],
): string | undefined {
  const runningSlug = Object.keys(running).find((slug) => running[slug] === true);
  // A running game wins even when the catalogue lacks it: the tile then prompts for the library.
  if (runningSlug !== undefined) return runningSlug;
  // Installs are the computer's, shared by its players; the platform starts a game only for a
  // player whose library holds it, so another player's game would offer an «Играть» that fails.
  return installedOrder.find((slug) => games.some((game) => game.slug === slug && game.owned));
}

export function ContinueTile({ games }: { games: readonly GameSummary[] }) {
  const navigate = useNavigate();
  const installed = GamesStore((s) => s.installed);
  const running = GamesStore((s) => s.running);
  const launch = GamesStore((s) => s.launch);

  const installedOrder = GamesStore((s) => s.installedOrder);
  const slug = chosenSlug(games, running, installedOrder);
  const game = slug === undefined ? undefined : games.find((g) => g.slug === slug);

  if (!game) {
    return (
      <div className="bento-tile home-tile" {...linkTile(() => navigate("/library"))}>
        <div className="row gap-s">
          <span className="ichip lime">
            <Library size={18} aria-hidden="true" />
          </span>
          <span className="eyebrow">Библиотека</span>
        </div>
        <p className="muted home-tile-text">Установите игру — она появится здесь, чтобы запускать её одним нажатием.</p>
        <div className="home-tile-foot small">Открыть библиотеку →</div>
      </div>
    );
  }

  const isRunning = entry(running, game.slug) === true;
  const record = entry(installed, game.slug);
  const picture = game.cover_url ? game.hero_url || game.cover_url : null;

  return (
    <div className="bento-tile home-tile">
      {picture ? <img className="home-tile-bg" src={picture} alt="" /> : null}
      <div className="row gap-s home-tile-layer">
        <span className="eyebrow">{isRunning ? "Сейчас запущена" : "Продолжить"}</span>
        {isRunning ? <span className="badge cyan">В игре</span> : null}
      </div>
      <div className="home-tile-title ellipsis home-tile-layer">{game.title}</div>
      <div className="home-tile-foot home-tile-layer">
        {isRunning ? (
          <Button size="sm" onClick={() => navigate(`/games/${encodeURIComponent(game.slug)}`)}>
            Открыть
          </Button>
        ) : (
          <Button
            size="sm"
            variant="green"
            icon={<Play size={14} fill="currentColor" aria-hidden="true" />}
            onClick={() => void launch(game.slug, game.title, record?.branch ?? "")}
          >
            Играть
          </Button>
        )}
      </div>
    </div>
  );
}
