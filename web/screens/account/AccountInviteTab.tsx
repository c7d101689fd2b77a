// A link to the launcher for friends.
import { Copy } from "lucide-react";

import { AuthStore, osName } from "../../core/session";
import { Button, Input, toast } from "../../ui";

export function AccountInviteTab() {
  const api = AuthStore((s) => s.api);
  const link = api.content.launcherDownloadUrl();

  async function copy() {
    try {
      await navigator.clipboard.writeText(link);
    } catch {
      return;
    }
    toast.success("Ссылка скопирована");
  }

  return (
    <section className="card col">
      <h3>Позовите друзей</h3>
      <p className="muted small">{`Ссылка всегда ведёт на последнюю версию лаунчера Pelmoran для ${osName}.`}</p>
      <div className="row">
        <Input className="mono grow" readOnly value={link} aria-label="Ссылка на лаунчер" />
        <Button icon={<Copy size={16} />} onClick={() => void copy()}>
          Копировать
        </Button>
      </div>
    </section>
  );
}
