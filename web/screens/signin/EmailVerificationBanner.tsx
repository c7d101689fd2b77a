import { useState } from "react";
import { MailCheck } from "lucide-react";

import { errorText } from "../../core/errors";
import { AuthStore } from "../../core/session";
import { Button, toast } from "../../ui";
import { codeDigits, codeLength } from "./digits";
import "./signin.css";

export function EmailVerificationBanner() {
  const user = AuthStore((s) => s.user);
  const [code, setCode] = useState("");
  const [busy, setBusy] = useState(false);

  if (!user || user.email_verified !== false) return null;

  const complete = code.length === codeLength;

  async function confirm() {
    setBusy(true);
    try {
      const { api, setUser } = AuthStore.getState();
      await api.auth.verifyEmail(code);
      setUser(await api.users.me());
      toast.success("Почта подтверждена", "Теперь можно запускать игры");
    } catch (error) {
      toast.error("Код не подошёл", errorText(error));
    } finally {
      setBusy(false);
    }
  }

  async function resend() {
    try {
      await AuthStore.getState().api.auth.resendVerification();
      toast("Новый код отправлен");
    } catch (error) {
      toast.error("Ошибка", errorText(error));
    }
  }

  return (
    <div className="update-banner verify-banner">
      <div className="row gap-s">
        <MailCheck size={16} className="verify-icon" />
        <span>Подтвердите почту {user.email} — введите код из письма</span>
      </div>
      <div className="row gap-s">
        <input
          className="input mono verify-code"
          inputMode="numeric"
          placeholder="000000"
          aria-label="Код из письма"
          value={code}
          onChange={(e) => setCode(codeDigits(e.currentTarget.value))}
          onKeyDown={(e) => {
            if (e.key === "Enter" && complete && !busy) void confirm();
          }}
        />
        <Button variant="primary" size="sm" disabled={!complete} loading={busy} onClick={() => void confirm()}>
          Подтвердить
        </Button>
        <Button variant="ghost" size="sm" onClick={() => void resend()}>
          Отправить снова
        </Button>
      </div>
    </div>
  );
}
