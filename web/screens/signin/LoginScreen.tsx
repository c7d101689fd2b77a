import { useState, type ReactNode } from "react";
import { useQuery } from "@tanstack/react-query";
import { Download, Play } from "lucide-react";

import { errorText } from "../../core/errors";
import { openExternal } from "../../core/native";
import { providersQuery, useAction } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { Avatar, Button, Field, FormBox, Input, ProgressBar, minPasswordLength, toast } from "../../ui";
import { PasswordResetDialog } from "./PasswordResetDialog";
import { DiscordMark, GoogleMark } from "./ProviderMarks";
import "./signin.css";

type Mode = "login" | "register";

interface FormValues {
  login: string;
  email: string;
  username: string;
  password: string;
}

const emptyForm: FormValues = { login: "", email: "", username: "", password: "" };

// Known providers in the order they are shown, whatever order the platform lists them in.
const knownProviders: ReadonlyArray<{ key: string; label: string; mark: ReactNode }> = [
  { key: "google", label: "Google", mark: <GoogleMark /> },
  { key: "discord", label: "Discord", mark: <DiscordMark /> },
];

export function LoginScreen() {
  const api = AuthStore((s) => s.api);
  const [mode, setMode] = useState<Mode>("login");
  const [values, setValues] = useState<FormValues>(emptyForm);
  const [resetOpen, setResetOpen] = useState(false);

  const providers = useQuery(providersQuery(api)).data?.providers ?? [];
  const register = mode === "register";

  const set = (key: keyof FormValues) => (e: { currentTarget: HTMLInputElement }) => {
    const value = e.currentTarget.value;
    setValues((v) => ({ ...v, [key]: value }));
  };

  const enter = ({ register, form }: { register: boolean; form: FormValues }) => {
    const auth = AuthStore.getState();
    return register ? auth.register(form.email, form.username, form.password) : auth.login(form.login, form.password);
  };
  const signIn = useAction(enter, {
    onError: (error, { register }) =>
      toast.error(register ? "Не удалось зарегистрироваться" : "Не удалось войти", errorText(error)),
  });

  function submit() {
    signIn.run({ register, form: values });
  }

  async function startProvider(provider: string) {
    try {
      const url = await AuthStore.getState().oauthStartUrl(provider);
      await openExternal(url);
    } catch (error) {
      toast.error("Не удалось открыть вход", errorText(error));
    }
  }

  return (
    <div className="login">
      <section className="login-intro">
        <div className="eyebrow">Лаунчер студии Pelmoran</div>
        <h1 className="login-headline">
          <span className="login-line dim">Все наши игры,</span>
          <span className="login-line">друзья и обновления</span>
          <span className="login-line accent-text">в одном окне</span>
        </h1>
        <p className="muted login-lead">
          Библиотека, быстрые обновления, друзья, сообщения и события — войдите, чтобы продолжить.
        </p>
        <Showcase />
      </section>

      <FormBox className="login-card col" label={register ? "Создание аккаунта" : "Вход в аккаунт"} onSubmit={submit}>
        <div className="col gap-s">
          <h2>{register ? "Создание аккаунта" : "Вход в аккаунт"}</h2>
          <div className="muted">
            {register ? "Уже есть аккаунт? " : "Нет аккаунта? "}
            <button type="button" className="link-btn" onClick={() => setMode(register ? "login" : "register")}>
              {register ? "Войдите" : "Зарегистрируйтесь"}
            </button>
          </div>
        </div>

        {providers.length > 0 ? (
          <div>
            <div className="providers">
              {knownProviders
                .filter((p) => providers.includes(p.key))
                .map((p) => (
                  <Button key={p.key} type="button" icon={p.mark} onClick={() => void startProvider(p.key)}>
                    {p.label}
                  </Button>
                ))}
            </div>
            <div className="or-divider">или по почте</div>
          </div>
        ) : null}

        {register ? (
          <>
            <Field label="Почта">
              <Input
                key="email"
                type="email"
                name="email"
                autoFocus
                autoComplete="email"
                required
                value={values.email}
                onChange={set("email")}
              />
            </Field>
            <Field label="Имя пользователя" hint="Латиница, цифры и _, от 3 до 24 символов">
              <Input
                name="username"
                required
                pattern="[A-Za-z0-9_]{3,24}"
                value={values.username}
                onChange={set("username")}
              />
            </Field>
          </>
        ) : (
          <Field label="Почта или имя пользователя">
            <Input
              key="login"
              name="login"
              autoFocus
              autoComplete="username"
              required
              value={values.login}
              onChange={set("login")}
            />
          </Field>
        )}

        <Field label="Пароль" hint={register ? `Минимум ${minPasswordLength} символов` : undefined}>
          <Input
            type="password"
            name="password"
            required
            minLength={register ? minPasswordLength : 1}
            autoComplete={register ? "new-password" : "current-password"}
            value={values.password}
            onChange={set("password")}
          />
        </Field>

        <Button type="submit" variant="primary" size="lg" block loading={signIn.busy}>
          {register ? "Создать аккаунт" : "Войти"}
        </Button>

        {register ? null : (
          <button type="button" className="link-btn small login-forgot" onClick={() => setResetOpen(true)}>
            Забыли пароль?
          </button>
        )}
      </FormBox>

      {resetOpen ? <PasswordResetDialog initialEmail={values.login} onClose={() => setResetOpen(false)} /> : null}
    </div>
  );
}

// Static cards that show what the launcher does; decoration only.
function Showcase() {
  return (
    <div className="showcase" aria-hidden="true" inert>
      <div className="showcase-card">
        <div className="row">
          <Avatar name="Тэви" size={42} status="in_game" />
          <div className="col gap-s">
            <b>Тэви</b>
            <span className="presence in-game small">сейчас играет в Moth Lantern</span>
          </div>
        </div>
      </div>
      <div className="showcase-card col gap-s">
        <div className="row gap-s">
          <span className="ichip showcase-chip">
            <Download size={14} />
          </span>
          <span className="grow showcase-label">Обновление 1.4.0</span>
          <span className="faint showcase-label">72%</span>
        </div>
        <ProgressBar value={0.72} />
        <span className="faint small">Скачиваются только изменённые файлы</span>
      </div>
      <div className="showcase-card row between">
        <span>Автообновления</span>
        <span className="switch">
          <input type="checkbox" checked readOnly tabIndex={-1} />
          <span className="switch-track" />
          <span className="switch-knob" />
        </span>
      </div>
      <div className="showcase-card center">
        <Button variant="green" size="lg" tabIndex={-1} icon={<Play size={18} />} className="showcase-play">
          Играть
        </Button>
      </div>
    </div>
  );
}
