import { X } from "lucide-react";

import { GamesStore } from "../../core/games";
import { IconButton, ProgressBar } from "../../ui";
import { progressTexts } from "./choice";

/** Stands in for the main button while the slug installs or verifies. */
export function InstallProgressBox({ slug }: { slug: string }) {
  const busy = GamesStore((s) => s.busy[slug]);
  const progress = GamesStore((s) => s.progress[slug]);
  const cancel = GamesStore((s) => s.cancel);

  if (!progress) {
    // Nothing to cancel yet: the native side has not started the install.
    return (
      <div className="install-box col gap-s">
        <div className="muted">{busy === "verify" ? "Проверка файлов…" : "Подготовка…"}</div>
        <ProgressBar indeterminate />
      </div>
    );
  }

  const { fraction, left, right } = progressTexts(progress);
  return (
    <div className="install-box col gap-s">
      <div className="row between gap-s">
        <span>{left}</span>
        {right !== null ? <span className="faint small">{right}</span> : null}
      </div>
      <div className="row gap-s">
        <ProgressBar value={fraction} className="grow" />
        <IconButton
          size="sm"
          icon={<X size={16} />}
          label="Отменить"
          // A failed cancel_install changes nothing and shows nothing.
          onClick={() => void cancel(slug).catch(() => {})}
        />
      </div>
    </div>
  );
}
