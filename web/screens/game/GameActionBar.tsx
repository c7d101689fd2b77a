import { useCallback, useState, type ReactNode } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { Download, FolderOpen, Play, RefreshCw, ShieldCheck, Square, Trash2 } from "lucide-react";

import type { Game } from "../../core/api";
import { errorText } from "../../core/errors";
import { formatBytes, formatPrice } from "../../core/format";
import { GamesStore } from "../../core/games";
import { queryKeys } from "../../core/queries";
import { useAction } from "../../core/queries";
import { AuthStore, SettingsStore, osName } from "../../core/session";
import { Button, IconButton, Modal, ModalActions, Select, toast } from "../../ui";
import { branchLabel, chooseBranch, rememberedBranch } from "./choice";
import { InstallProgressBox } from "./InstallProgressBox";

/** Install, update, play, stop, verify or remove one game, with its branch choice. */
export function GameActionBar({ game }: { game: Game }) {
  const slug = game.slug;
  const installed = GamesStore((s) => s.installed[slug]);
  const busy = GamesStore((s) => s.busy[slug]);
  const running = GamesStore((s) => s.running[slug] === true);
  const remembered = SettingsStore((s) => rememberedBranch(s.settings?.branches, slug));
  const queryClient = useQueryClient();

  const [removing, setRemoving] = useState(false);
  const closeRemoval = useCallback(() => setRemoving(false), []);

  const branches = game.branches ?? [];
  const choice = chooseBranch(game, remembered, installed);
  const { build } = choice;
  // With no branch at all there is nothing better to ask for than the name the bar settled on.
  const branchName = choice.branch?.name ?? choice.name;

  // Busy until the game page and the library show the claimed game.
  const claim = useAction(() => AuthStore.getState().api.games.claim(slug), {
    onSuccess: async () => {
      await queryClient.invalidateQueries({ queryKey: queryKeys.game(slug) });
      await queryClient.invalidateQueries({ queryKey: queryKeys.library() });
      toast.success("Добавлено в библиотеку", game.title);
    },
    onError: (error) => toast.error("Не удалось добавить", errorText(error)),
  });

  async function chooseBranchName(name: string) {
    const current = SettingsStore.getState().settings?.branches ?? {};
    try {
      await SettingsStore.getState().updateSettings({ branches: { ...current, [slug]: name } });
    } catch {
      // The settings stay as they were, and so does the choice.
    }
  }

  const games = () => GamesStore.getState();
  // Install and update alike bring the chosen branch's build; the store reports a failure itself.
  const installChosen = () =>
    void games()
      .install(slug, branchName)
      .catch(() => {});

  let main: ReactNode = null;
  if (!game.owned) {
    if (game.is_free) {
      main = (
        <Button
          variant="primary"
          size="lg"
          icon={<Download size={18} />}
          loading={claim.busy}
          onClick={() => claim.run()}
        >
          Добавить в библиотеку
        </Button>
      );
    }
  } else if (busy === "install" || busy === "verify") {
    main = <InstallProgressBox slug={slug} />;
  } else if (build && installed && choice.updateAvailable) {
    main = (
      <Button variant="primary" size="lg" icon={<RefreshCw size={18} />} onClick={installChosen}>
        Обновить до {build.version}
      </Button>
    );
  } else if (build && installed && running) {
    main = (
      <Button
        size="lg"
        icon={<Square size={18} fill="currentColor" />}
        data-tip="Закрыть игру (как крестиком окна; через 5 с — принудительно)"
        onClick={() => void games().stop(slug)}
      >
        Закрыть игру
      </Button>
    );
  } else if (build && installed) {
    main = (
      <Button
        variant="green"
        size="lg"
        className="play-btn"
        icon={<Play size={18} fill="currentColor" />}
        loading={busy === "launch"}
        onClick={() => void games().launch(slug, game.title, branchName)}
      >
        Играть
      </Button>
    );
  } else if (build) {
    main = (
      <Button variant="primary" size="lg" icon={<Download size={18} />} onClick={installChosen}>
        Установить · {formatBytes(build.size)}
      </Button>
    );
  } else if ((choice.branch?.platforms?.length ?? 0) > 0) {
    main = (
      <Button size="lg" disabled>
        Нет версии для {osName}
      </Button>
    );
  } else {
    main = (
      <Button size="lg" disabled>
        Скоро
      </Button>
    );
  }

  let aside: ReactNode = null;
  if (!game.owned) {
    aside = <div className="game-price">{formatPrice(game.price_kopecks, game.is_free)}</div>;
  } else if (installed) {
    aside = (
      <div className="col game-aside">
        <span className="faint small">Установлено</span>
        <span>
          {installed.version} · {formatBytes(installed.size)}
        </span>
      </div>
    );
  } else if (build) {
    aside = (
      <div className="col game-aside">
        <span className="faint small">Версия</span>
        <span>{build.version}</span>
      </div>
    );
  }

  const showSelect = game.owned && branches.length > 1;
  const idle = busy === undefined;

  return (
    <div className="action-bar game-action-bar">
      {main}
      {aside}
      <div className="grow" />
      {showSelect ? (
        <Select
          className="game-branch"
          aria-label="Ветка"
          value={choice.branch?.name ?? ""}
          disabled={!idle || running}
          onChange={(e) => void chooseBranchName(e.target.value)}
        >
          {branches.map((b) => (
            <option key={b.name} value={b.name}>
              {branchLabel(b)}
            </option>
          ))}
        </Select>
      ) : null}
      {installed && idle ? (
        <div className="row gap-s">
          <IconButton
            icon={<ShieldCheck size={18} />}
            label="Проверить файлы"
            disabled={running}
            onClick={() =>
              void games()
                .install(slug, branchName, { verify: true })
                .catch(() => {})
            }
          />
          <IconButton
            icon={<FolderOpen size={18} />}
            label="Открыть папку"
            onClick={() => void games().openFolder(slug)}
          />
          <IconButton
            icon={<Trash2 size={18} />}
            label="Удалить"
            disabled={running}
            onClick={() => setRemoving(true)}
          />
        </div>
      ) : null}
      {removing ? (
        <Modal
          title="Удалить игру?"
          onClose={closeRemoval}
          footer={
            <ModalActions
              onCancel={closeRemoval}
              variant="danger"
              icon={<Trash2 size={16} />}
              onClick={() => {
                setRemoving(false);
                void games()
                  .uninstall(slug)
                  .catch(() => {});
              }}
            >
              Удалить
            </ModalActions>
          }
        >
          <p className="muted">
            Файлы «{game.title}» будут удалены с компьютера. Игра останется в библиотеке, облачные сохранения и
            достижения не пострадают.
          </p>
        </Modal>
      ) : null}
    </div>
  );
}
