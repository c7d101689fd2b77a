import { useSyncExternalStore } from "react";
import { CircleCheck, Info, TriangleAlert } from "lucide-react";
import { subscribeToasts, toastList, type ToastRecord } from "./toast";

function KindIcon({ kind }: { kind: ToastRecord["kind"] }) {
  if (kind === "error") return <TriangleAlert size={18} />;
  if (kind === "success") return <CircleCheck size={18} />;
  return <Info size={18} />;
}

/** The one renderer of the toast list; it starts from whatever was raised before it mounted. */
export function ToastHost() {
  const toasts = useSyncExternalStore(subscribeToasts, toastList, toastList);
  return (
    <div className="toast-host" aria-live="polite">
      {toasts.map((t) => (
        <div key={t.id} className={`toast ${t.kind}`} data-toast-id={t.id}>
          <div className="toast-icon">{t.icon ?? <KindIcon kind={t.kind} />}</div>
          <div className="grow">
            <div className="toast-title">{t.title}</div>
            {t.body ? <div className="toast-body">{t.body}</div> : null}
          </div>
        </div>
      ))}
    </div>
  );
}
