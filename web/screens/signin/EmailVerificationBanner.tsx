import { useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { MailCheck } from "lucide-react";

import { errorText } from "../../core/errors";
import { applyOwnUser, useAction } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { Button, toast } from "../../ui";
import { codeDigits, codeLength } from "./digits";
import "./signin.css";

export function EmailVerificationBanner() {
  const user = AuthStore((s) => s.user);
  const [code, setCode] = useState("");
  const client = useQueryClient();
  const verify = async (entered: string) => {
    const { api } = AuthStore.getState();
    await api.auth.verifyEmail(entered);
    return api.users.me();
  };
  // One check at a time, even from a banner drawn again meanwhile: Enter while the code is being
  // checked sends nothing more.
  const check = useAction(verify, {
    lock: ["email-code-check"],
    onSuccess: (fresh) => {
      applyOwnUser(fresh, client);
      toast.success("Почта подтверждена", "Теперь можно запускать игры");
    },
    onError: (error) => toast.error("Код не подошёл", errorText(error)),
  });
  const resend = useAction(() => AuthStore.getState().api.auth.resendVerification(), {
    overlap: true,
    onSuccess: () => toast("Новый код отправлен"),
    onError: (error) => toast.error("Ошибка", errorText(error)),
  });

  if (!user || user.email_verified !== false) return null;

  const complete = code.length === codeLength;

  const confirm = () => check.run(code);

  return (
    <div className="update-banner verify-banner">
      <div className="row gap-s">
        <MailCheck size={16} className="verify-icon" />
        <span className="verify-text">Подтвердите почту {user.email} — введите код из письма</span>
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
            if (e.key === "Enter" && complete) confirm();
          }}
        />
        <Button variant="primary" size="sm" disabled={!complete} loading={check.busy} onClick={confirm}>
          Подтвердить
        </Button>
        <Button variant="ghost" size="sm" onClick={() => resend.run()}>
          Отправить снова
        </Button>
      </div>
    </div>
  );
}
