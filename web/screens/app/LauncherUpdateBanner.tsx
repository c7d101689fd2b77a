import { useLauncherUpdate } from "../../core/update";
import { Button } from "../../ui";

/** The launcher's own pending update, above the current screen. */
export function LauncherUpdateBanner() {
  const update = useLauncherUpdate();
  if (!update) return null;
  const { version, phase, progress } = update;
  return (
    <div className="update-banner">
      {phase === "downloading" ? (
        <span>
          Скачиваем лаунчер <b>{version}</b>
          {progress !== null && progress !== undefined ? ` · ${Math.round(progress * 100)}%` : null}
        </span>
      ) : phase === "ready" ? (
        <>
          <span>Лаунчер {version} установится, когда закончатся загрузки и игра</span>
          <Button variant="cyan" size="sm" onClick={() => void update.installNow()}>
            Обновить сейчас
          </Button>
        </>
      ) : (
        <span>Устанавливаем лаунчер {version}…</span>
      )}
    </div>
  );
}
