// The wallet: balance, the reserve for buy orders, and the newest page of operations.
import { useQuery } from "@tanstack/react-query";
import { useNavigate } from "react-router";
import { Store } from "lucide-react";

import type { WalletEntry } from "../../core/api";
import { formatDate } from "../../core/format";
import { walletHistoryQuery } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { Button, LoadingState } from "../../ui";
import { formatRub, formatSignedRub, useWallet } from "../economy";
import { walletKindLabel } from "./labels";
import "./wallet.css";

function EntryRow({ entry }: { entry: WalletEntry }) {
  return (
    <tr>
      <td>
        <div className="wallet-kind">{walletKindLabel(entry.kind)}</div>
        {entry.note ? <div className="small faint">{entry.note}</div> : null}
      </td>
      <td className="small faint">{formatDate(entry.created_at, true)}</td>
      <td className={entry.amount > 0 ? "wallet-amount in" : "wallet-amount"}>{formatSignedRub(entry.amount)}</td>
      <td className="wallet-after small faint">{formatRub(entry.balance_after)}</td>
    </tr>
  );
}

export function WalletScreen() {
  const api = AuthStore((s) => s.api);
  const navigate = useNavigate();
  const wallet = useWallet();
  const history = useQuery(walletHistoryQuery(api));

  // Only the balance holds the page back; the history fills in when it comes.
  if (wallet.isPending && wallet.isFetching) {
    return (
      <div className="page wallet-page">
        <LoadingState />
      </div>
    );
  }

  const balance = wallet.data?.balance ?? 0;
  const held = wallet.data?.held ?? 0;
  const entries = history.data ?? [];

  return (
    <div className="page wallet-page">
      <div className="page-head">
        <div className="grow">
          <h1>Кошелёк</h1>
          <div className="muted">Деньги для покупок на торговой площадке. Сюда же приходят деньги от продаж.</div>
        </div>
      </div>

      <div className="bento wallet-bento">
        <section className="bento-tile wide wallet-hero col">
          <div className="eyebrow">Баланс</div>
          <div className="display wallet-balance">{formatRub(balance)}</div>
          {held > 0 ? (
            <div className="small muted">Ещё {formatRub(held)} зарезервировано под заявки на покупку</div>
          ) : null}
          <div>
            <Button icon={<Store size={16} />} onClick={() => navigate("/market")}>
              На торговую площадку
            </Button>
          </div>
        </section>
      </div>

      <section className="card flat wallet-history">
        <h3>История операций</h3>
        {entries.length > 0 ? (
          <table className="table">
            <tbody>
              {entries.map((entry) => (
                <EntryRow key={entry.id} entry={entry} />
              ))}
            </tbody>
          </table>
        ) : (
          <p className="muted">Операций пока не было.</p>
        )}
      </section>
    </div>
  );
}
