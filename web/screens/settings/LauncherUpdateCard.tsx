import { RefreshCw } from "lucide-react";
import { useEffect, useState } from "react";

import type { LauncherUpdate, LauncherUpdater, UpdateCheck } from "../../core/update";
import { brand } from "../../ui/brand";
import { Button } from "../../ui/Button";
import { formatCheckTime } from "./formatCheckTime";

// Keeps "N мин назад" current.
export const PANEL_REFRESH_MS = 30_000;

function stateLine(update: LauncherUpdate | null, check: UpdateCheck): { text: string; error?: boolean } {
  if (update?.phase === "downloading") {
    const percent = update.progress === null ? "" : ` — ${Math.round(update.progress * 100)}%`;
    return { text: `Скачивается версия ${update.version}${percent}` };
  }
  if (check.checking) return { text: "Проверяем…" };
  if (update) return { text: `Версия ${update.version} скачана, установится, когда закончатся игра и загрузки` };
  if (check.lastResult === "error") return { text: `Ошибка: ${check.error}. Повтор через минуту`, error: true };
  if (check.lastResult === "up_to_date") return { text: "Установлена последняя версия" };
  return { text: "Ещё не проверялось" };
}

export interface LauncherUpdateCardProps {
  launcher: Pick<LauncherUpdater, "launcherUpdate" | "updateCheck" | "checkLauncherUpdate">;
  version?: string | null;
  connected: boolean;
}

export function LauncherUpdateCard({ launcher, version, connected }: LauncherUpdateCardProps) {
  const update = launcher.launcherUpdate();
  const check = launcher.updateCheck();
  const [, setTick] = useState(0);

  useEffect(() => {
    const timer = setInterval(() => setTick((tick) => tick + 1), PANEL_REFRESH_MS);
    return () => clearInterval(timer);
  }, []);

  const state = stateLine(update, check);
  const when =
    check.lastCheck !== null
      ? `Проверено ${formatCheckTime(check.lastCheck)}`
      : "Проверка при запуске, после переподключения и каждые 10 минут";
  const live = connected ? "мгновенные уведомления о выпуске включены" : "нет связи с сервером, переподключаемся…";

  return (
    <section className="card col">
      <h3 className="row gap-s">
        <RefreshCw size={18} aria-hidden="true" />
        Обновления
      </h3>
      <div>{`${brand.launcher} ${version || "—"}`}</div>
      <div className={state.error ? "text-red" : "muted"}>{state.text}</div>
      <div className="small faint">{`${when} · ${live}`}</div>
      <div>
        {update?.phase === "ready" ? (
          <Button variant="primary" onClick={() => void update.installNow()}>
            Перезапустить и обновить
          </Button>
        ) : (
          <Button
            icon={<RefreshCw size={16} />}
            disabled={check.checking || update !== null}
            onClick={() => void launcher.checkLauncherUpdate(true)}
          >
            Проверить сейчас
          </Button>
        )}
      </div>
    </section>
  );
}
