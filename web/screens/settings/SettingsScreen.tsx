// The player's settings: every control saves the moment it changes; only the platform address
// waits for its own button.
import { useEffect, useState, type ChangeEvent, type ReactNode } from "react";
import { useQuery } from "@tanstack/react-query";
import { Code, Download, FolderOpen, SlidersHorizontal, Sparkles } from "lucide-react";

import { GamesStore } from "../../core/games";
import { appInfoQuery } from "../../core/queries";
import { inApp } from "../../core/native";
import type { Settings } from "../../core/native";
import { autostartDisable, autostartEnable, autostartIsEnabled, openDialog } from "../../core/nativePlugins";
import { AuthStore, SettingsStore, osName } from "../../core/session";
import { Button, Field, Input, StudioSignature, Toggle, brand, toast } from "../../ui";
import { LauncherUpdatePanel } from "./LauncherUpdatePanel";

const defaultConcurrency = 6;

// Emptying the field, 0 or anything that is no number falls back to the default.
function concurrencyFromText(text: string): number {
  return Number(text) || defaultConcurrency;
}

// Empty means no limit; 0 is kept (the engine limits only above 0).
function maxMbpsFromText(text: string): number | null {
  if (text === "") return null;
  const value = Number(text);
  return Number.isFinite(value) ? value : null;
}

function Section({ icon, title, children }: { icon: ReactNode; title: string; children: ReactNode }) {
  return (
    <section className="card col">
      <h3 className="row gap-s">
        {icon}
        {title}
      </h3>
      {children}
    </section>
  );
}

export function SettingsScreen() {
  const settings = SettingsStore((s) => s.settings);
  const updateSettings = SettingsStore((s) => s.updateSettings);
  const role = AuthStore((s) => s.user?.role);
  const { data: info } = useQuery(appInfoQuery());

  const [autostart, setAutostart] = useState(false);
  // Taken once when the screen opens; later changes of the stored address do not overwrite typing.
  const [apiUrl, setApiUrl] = useState(() => SettingsStore.getState().settings?.api_url ?? "");

  useEffect(() => {
    if (!inApp) return;
    autostartIsEnabled()
      .then((enabled) => setAutostart(enabled))
      .catch(() => {});
  }, []);

  if (!settings) return null;

  // A failed save says nothing: the store keeps the old settings, so the control falls back to
  // the stored value.
  async function save(patch: Partial<Settings>): Promise<boolean> {
    try {
      await updateSettings(patch);
      return true;
    } catch {
      return false;
    }
  }

  async function changeLibrary() {
    let chosen: string | string[] | null;
    try {
      chosen = await openDialog({ directory: true, title: "Папка для игр" });
    } catch {
      return;
    }
    if (typeof chosen !== "string" || chosen === "") return;
    if (!(await save({ library_dir: chosen }))) return;
    try {
      await GamesStore.getState().refreshInstalled();
    } catch {
      // the list stays as it was; the folder itself is saved
    }
    toast.success("Папка изменена", "Новые игры будут устанавливаться сюда");
  }

  async function switchAutostart(on: boolean) {
    if (!inApp) return;
    try {
      await (on ? autostartEnable() : autostartDisable());
      setAutostart(await autostartIsEnabled());
    } catch {
      // the switch keeps the last answer
    }
  }

  async function saveApiUrl() {
    if (await save({ api_url: apiUrl })) toast("API изменён");
  }

  const toggle = (key: keyof Settings, label: string, hint?: string) => (
    <Toggle
      label={label}
      hint={hint}
      checked={Boolean(settings[key])}
      onChange={(checked) => void save({ [key]: checked })}
    />
  );

  const isDeveloper = role === "developer" || role === "admin";
  const footer =
    `${brand.launcher} ${info?.version ?? ""} · ${info?.os ?? ""} ${info?.arch ?? ""}` +
    (info?.pinned_key ? " · ключ платформы закреплён" : "");

  return (
    <div className="page col gap-l" style={{ maxWidth: 760 }}>
      <div className="page-head">
        <div>
          <h1>Настройки</h1>
          <p className="muted">Загрузки, поведение лаунчера и обновления</p>
        </div>
      </div>

      <Section icon={<Download size={18} />} title="Загрузки">
        <Field label="Папка библиотеки" hint="Уже установленные игры останутся на старом месте">
          <div className="row">
            <Input className="grow" readOnly value={settings.library_dir || settings.effective_library_dir || ""} />
            <Button icon={<FolderOpen size={16} />} disabled={!inApp} onClick={() => void changeLibrary()}>
              Изменить
            </Button>
          </div>
        </Field>
        <div style={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 12 }}>
          <Field label="Потоков загрузки" hint="От 1 до 16">
            <Input
              type="number"
              min={1}
              max={16}
              value={settings.concurrency}
              onChange={(e: ChangeEvent<HTMLInputElement>) =>
                void save({ concurrency: concurrencyFromText(e.currentTarget.value) })
              }
            />
          </Field>
          <Field label="Ограничение скорости, МБ/с" hint="Пусто — без ограничения">
            <Input
              type="number"
              min={0}
              step={0.5}
              value={settings.max_mbps ?? ""}
              onChange={(e: ChangeEvent<HTMLInputElement>) =>
                void save({ max_mbps: maxMbpsFromText(e.currentTarget.value) })
              }
            />
          </Field>
        </div>
      </Section>

      <Section icon={<SlidersHorizontal size={18} />} title="Поведение">
        {toggle(
          "close_to_tray",
          "Сворачивать в трей при закрытии",
          "Лаунчер продолжит качать обновления и получать сообщения",
        )}
        <Toggle
          label={`Запускать вместе с ${osName}`}
          checked={autostart}
          onChange={(on) => void switchAutostart(on)}
        />
        {toggle("start_minimized", "Запускать свёрнутым")}
        {toggle("notifications", "Уведомления", "Сообщения, заявки в друзья, достижения")}
        {toggle(
          "auto_update_games",
          "Обновлять игры автоматически",
          "Новая версия скачивается сразу после выхода; если игра запущена — после её закрытия",
        )}
      </Section>

      <Section icon={<Sparkles size={18} />} title="Внешний вид и интеграции">
        {toggle(
          "effects",
          "Эффекты интерфейса",
          "Стекло, свечение и анимации; отключите на слабых ПК — интерфейс станет легче",
        )}
        {toggle("discord_rpc", "Статус в Discord", "Показывать друзьям в Discord, во что вы играете")}
      </Section>

      <LauncherUpdatePanel version={info?.version} />

      {isDeveloper ? (
        <Section icon={<Code size={18} />} title="Для разработчиков">
          <Field label="Адрес API" hint="Сервер платформы. После смены потребуется повторный вход.">
            <div className="row">
              <Input className="grow" value={apiUrl} onChange={(e) => setApiUrl(e.currentTarget.value)} />
              <Button onClick={() => void saveApiUrl()}>Сохранить</Button>
            </div>
          </Field>
        </Section>
      ) : null}

      <div className="faint small">{footer}</div>
      <StudioSignature />
    </div>
  );
}
