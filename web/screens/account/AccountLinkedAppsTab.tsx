// One account across the maker's applications: what is linked and where it is signed in.
import { useQuery } from "@tanstack/react-query";
import { Fingerprint, List, Monitor, Music } from "lucide-react";
import type { ReactNode } from "react";

import { formatDate, formatRelative } from "../../core/format";
import { myAppsQuery } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { LoadFailedState, failedLoad } from "../../ui";
import { desktopSystemName, howLabel, inviteOtherAppsText, linkedClientName, sharedAppsText } from "./names";

function Row({ icon, title, detail }: { icon: ReactNode; title: ReactNode; detail: ReactNode }) {
  return (
    <div className="account-row">
      {icon}
      <div className="grow">
        <div className="account-row-title">{title}</div>
        <div className="dim small">{detail}</div>
      </div>
    </div>
  );
}

export function AccountLinkedAppsTab() {
  const username = AuthStore((s) => s.user?.username ?? "");
  const api = AuthStore((s) => s.api);
  const apps = useQuery(myAppsQuery(api));
  const data = apps.data;
  const appsFailed = failedLoad(apps);
  const linked = data?.linked ?? [];
  const clients = data?.clients ?? [];
  const music = data?.music;
  const desktop = data?.pelmoran ?? null;

  return (
    <div className="col gap-l">
      <section className="card row">
        <Fingerprint size={34} className="linked-apps-mark" />
        <div className="col gap-s">
          <h3>Один аккаунт для всего</h3>
          <p className="muted small">
            @{username} входит в лаунчер, {sharedAppsText}. Пароль один — сменить его можно во вкладке «Безопасность»;
            приложения получают только подтверждение, что это вы.
          </p>
        </div>
      </section>

      <section className="card col">
        <h3>Приложения и компьютеры</h3>
        <div className="account-rows">
          {linked.map((link) => (
            <Row
              key={`${link.source}\u0000${link.username}`}
              icon={<List size={18} />}
              title={`${link.app} · @${link.username}`}
              detail={`${howLabel(link.how)} · с ${formatDate(link.since)}`}
            />
          ))}
          {desktop ? (
            <Row
              icon={<Monitor size={18} />}
              title={`${desktopSystemName} · ${desktop.device || "компьютер"}`}
              detail={`настройки синхронизированы ${formatRelative(desktop.updated_at)}`}
            />
          ) : null}
          {music && (music.tracks > 0 || music.playlists > 0) ? (
            <Row
              icon={<Music size={18} />}
              title="Музыка"
              detail={`${music.tracks} треков · ${music.playlists} плейлистов`}
            />
          ) : null}
        </div>
        {appsFailed ? <LoadFailedState title="Не удалось загрузить приложения" failed={appsFailed} compact /> : null}
        {data && linked.length === 0 && !desktop ? (
          <p className="dim small">Пока только лаунчер. {inviteOtherAppsText}</p>
        ) : null}
      </section>

      <section className="card col">
        <h3>Где открыт вход</h3>
        <div className="account-rows">
          {clients.map((entry) => (
            <Row
              key={entry.client}
              icon={<Monitor size={18} />}
              title={linkedClientName(entry.client)}
              detail={`${entry.sessions} ${entry.sessions === 1 ? "сессия" : "сессии"} · активность ${formatRelative(entry.last_used_at)}`}
            />
          ))}
        </div>
        {appsFailed ? <LoadFailedState title="Не удалось загрузить входы" failed={appsFailed} compact /> : null}
        <p className="faint small">Подробно по устройствам и завершение сессий — во вкладке «Безопасность».</p>
      </section>
    </div>
  );
}
