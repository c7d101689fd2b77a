// One trade offer as a card: who, what each side gives, and the actions of a pending offer.
import { Link } from "react-router";
import { ArrowLeftRight, Check, X } from "lucide-react";

import type { InventoryItem, Trade } from "../../core/api";
import { errorText } from "../../core/errors";
import { formatDate } from "../../core/format";
import { useAction } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { Avatar, Button, toast } from "../../ui";
import { ItemTile } from "../economy";

export interface TradeStatusLabel {
  label: string;
  // A badge style; empty for the plain badge.
  badge: string;
}

export const tradeStatusLabels: Readonly<Record<string, TradeStatusLabel>> = {
  pending: { label: "Ожидает", badge: "cyan" },
  accepted: { label: "Принят", badge: "green" },
  declined: { label: "Отклонён", badge: "red" },
  cancelled: { label: "Отменён", badge: "" },
  invalid: { label: "Недействителен", badge: "" },
};

// A status the page does not know shows its own key on a plain badge.
export function tradeStatusLabel(status: string): TradeStatusLabel {
  return Object.hasOwn(tradeStatusLabels, status) ? tradeStatusLabels[status] : { label: status, badge: "" };
}

export function TradeItems({ items, empty }: { items: readonly InventoryItem[]; empty: string }) {
  if (items.length === 0) return <div className="small faint">{empty}</div>;
  return (
    <div className="item-grid compact">
      {items.map((item) => (
        <ItemTile key={item.id} def={item.def} />
      ))}
    </div>
  );
}

export function TradeCard({ trade }: { trade: Trade }) {
  const api = AuthStore((s) => s.api);
  // Accepting or declining an incoming offer, or withdrawing an own one; `done` is the toast.
  const reply = ({ accept }: { accept: boolean; done: string }) =>
    accept ? api.trades.accept(trade.id) : api.trades.decline(trade.id);
  const answer = useAction(reply, {
    onSuccess: (_answered, { done }) => toast.success(done),
    onError: (e) => toast.error("Не удалось", errorText(e)),
  });
  const busy = answer.busy;

  const partner = trade.incoming ? trade.sender : trade.recipient;
  const outgoingItems = trade.incoming ? trade.take : trade.give;
  const incomingItems = trade.incoming ? trade.give : trade.take;
  const status = tradeStatusLabel(trade.status);

  return (
    <article className="card col gap-l trade-card">
      <div className="row between trade-head">
        <Link className="row gap-s trade-partner" to={`/u/${encodeURIComponent(partner.username)}`}>
          <Avatar name={partner.display_name} src={partner.avatar_url} size={36} />
          <div className="col">
            <b>{partner.display_name}</b>
            <span className="small faint">
              {trade.incoming ? "предлагает вам обмен" : "вы предложили обмен"} · {formatDate(trade.created_at, true)}
            </span>
          </div>
        </Link>
        <span className={status.badge ? `badge ${status.badge}` : "badge"}>{status.label}</span>
      </div>

      {trade.message ? <p className="small muted trade-message">«{trade.message}»</p> : null}

      <div className="trade-sides">
        <div className="col gap-s">
          <div className="eyebrow">Вы отдаёте</div>
          <TradeItems items={outgoingItems} empty="Ничего" />
        </div>
        <ArrowLeftRight className="trade-mid" size={20} aria-hidden />
        <div className="col gap-s">
          <div className="eyebrow">Вы получаете</div>
          <TradeItems items={incomingItems} empty="Ничего (подарок)" />
        </div>
      </div>

      {trade.status === "pending" ? (
        <div className="row gap-s trade-actions">
          {trade.incoming ? (
            <>
              <Button
                icon={<X size={16} />}
                disabled={busy}
                onClick={() => answer.run({ accept: false, done: "Обмен отклонён" })}
              >
                Отклонить
              </Button>
              <Button
                variant="green"
                icon={<Check size={16} />}
                loading={busy}
                onClick={() => answer.run({ accept: true, done: "Обмен состоялся" })}
              >
                Принять обмен
              </Button>
            </>
          ) : (
            <Button
              icon={<X size={16} />}
              disabled={busy}
              onClick={() => answer.run({ accept: false, done: "Предложение отменено" })}
            >
              Отменить предложение
            </Button>
          )}
        </div>
      ) : null}
    </article>
  );
}
