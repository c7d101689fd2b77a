// Password and the places where the account is signed in.
import { useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { LogOut, Monitor } from "lucide-react";

import { errorText } from "../../core/errors";
import { formatDate, formatRelative } from "../../core/format";
import { applyOwnUser, sessionsQuery, useAction } from "../../core/queries";
import { AuthStore } from "../../core/session";
import {
  Button,
  Field,
  FormBox,
  Input,
  LoadFailedState,
  NewPasswordField,
  brand,
  failedLoad,
  minPasswordLength,
  toast,
} from "../../ui";
import { sessionClientName } from "./names";

export function AccountSecurityTab() {
  return (
    <div className="col gap-l">
      <PasswordCard />
      <SessionsCard />
    </div>
  );
}

function PasswordCard() {
  const hasPassword = AuthStore((s) => s.user?.has_password ?? false);
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const client = useQueryClient();
  const send = ({ current, next }: { current: string | null; next: string; hadPassword: boolean; playerId: string }) =>
    AuthStore.getState().api.users.changePassword(current, next);
  // One change at a time, even from a card drawn again meanwhile: a second Enter sends nothing.
  const change = useAction(send, {
    lock: ["password-change"],
    onSuccess: (_done, { hadPassword, playerId }) => {
      // Marks the record of the player who asked, not whoever signed in meanwhile.
      const { user } = AuthStore.getState();
      if (user?.id === playerId) applyOwnUser({ ...user, has_password: true }, client);
      setCurrent("");
      setNext("");
      toast.success(
        hadPassword ? "Пароль изменён" : "Пароль задан",
        `Теперь можно входить по почте и паролю, в том числе в ${brand.studio}`,
      );
    },
    onError: (error) => toast.error("Не удалось", errorText(error)),
  });

  const blocked = next.length < minPasswordLength || (hasPassword && current === "");

  function save() {
    const playerId = AuthStore.getState().user?.id;
    if (blocked || playerId === undefined) return;
    change.run({ current: current === "" ? null : current, next, hadPassword: hasPassword, playerId });
  }

  return (
    <FormBox className="card col" label={hasPassword ? "Смена пароля" : "Задать пароль"} onSubmit={save}>
      <h3>{hasPassword ? "Смена пароля" : "Задать пароль"}</h3>
      {hasPassword ? (
        <Field label="Текущий пароль">
          <Input
            type="password"
            autoComplete="current-password"
            value={current}
            onChange={(e) => setCurrent(e.currentTarget.value)}
          />
        </Field>
      ) : (
        <p className="muted small">Вы входите через Google или Discord. Пароль позволит входить и по почте.</p>
      )}
      <NewPasswordField value={next} onChange={setNext} />
      <div className="row">
        <Button type="submit" variant="primary" loading={change.busy} disabled={blocked}>
          Сохранить пароль
        </Button>
      </div>
    </FormBox>
  );
}

function SessionsCard() {
  const api = AuthStore((s) => s.api);
  const logout = AuthStore((s) => s.logout);
  const sessions = useQuery(sessionsQuery(api));

  // The page is signed out whatever happens; a secret store that failed on the way is told after.
  async function signOut() {
    try {
      await logout();
    } catch (error) {
      toast.error("Выход выполнен не полностью", errorText(error));
    }
  }

  // A failed revoke says nothing; the fresh list shows what is left either way.
  const revoke = useAction((id: string) => api.users.revokeSession(id), {
    overlap: true,
    onSettled: () => void sessions.refetch(),
  });

  return (
    <section className="card col">
      <div className="row between">
        <h3>Где выполнен вход</h3>
        <Button size="sm" variant="danger" icon={<LogOut size={16} />} onClick={() => void signOut()}>
          Выйти здесь
        </Button>
      </div>
      {failedLoad(sessions) ? <LoadFailedState title="Не удалось загрузить сессии" failed={sessions} compact /> : null}
      <div className="account-rows">
        {(sessions.data ?? []).map((session) => (
          <div key={session.id} className="account-row" data-testid="session">
            <Monitor size={18} />
            <div className="grow">
              <div className="account-row-title">{sessionClientName(session.client)}</div>
              <div className="dim small">
                {session.ip || "—"} · активность {formatRelative(session.last_used_at)} · вход{" "}
                {formatDate(session.created_at)}
              </div>
            </div>
            <Button size="sm" variant="ghost" onClick={() => revoke.run(session.id)}>
              Завершить
            </Button>
          </div>
        ))}
      </div>
      <p className="faint small">Если не узнаёте устройство — завершите сессию и смените пароль.</p>
    </section>
  );
}
