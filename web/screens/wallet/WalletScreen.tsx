// The wallet: balance, the reserve for buy orders, and the newest page of operations.
import { useQuery, type UseQueryResult } from "@tanstack/react-query";
import { useNavigate } from "react-router";
import { Store } from "lucide-react";

import type { WalletEntry } from "../../core/api";
import { formatDate } from "../../core/format";
import { walletHistoryQuery } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { Button, LoadFailedState, LoadingState, Table, TableBody, Td, Tr, failedLoad } from "../../ui";
import { formatRub, formatSignedRub, useWallet } from "../economy";
import { walletKindLabel } from "./labels";
import "./wallet.css";

function EntryRow({ entry }: { entry: WalletEntry }) {
  return (
    <Tr>
      <Td>
        <div className="wallet-kind">{walletKindLabel(entry.kind)}</div>
        {entry.note ? <div className="small faint">{entry.note}</div> : null}
      </Td>
      <Td className="small faint">{formatDate(entry.created_at, true)}</Td>
      <Td className={entry.amount > 0 ? "wallet-amount in" : "wallet-amount"}>{formatSignedRub(entry.amount)}</Td>
      <Td className="wallet-after small faint">{formatRub(entry.balance_after)}</Td>
    </Tr>
  );
}

function History({ history }: { history: UseQueryResult<WalletEntry[]> }) {
  const entries = history.data;
  const failed = failedLoad(history);
  if (failed) return <LoadFailedState title="Не удалось загрузить историю операций" failed={failed} compact />;
  // A history on its way has no operation to show yet.
  if (!entries || entries.length === 0) return <p className="muted">Операций пока не было.</p>;
  return (
    <Table>
      <TableBody>
        {entries.map((entry) => (
          <EntryRow key={entry.id} entry={entry} />
        ))}
      </TableBody>
    </Table>
  );
}

export function WalletScreen() {
  const api = AuthStore((s) => s.api);
  const navigate = useNavigate();
  const wallet = useWallet();
  const history = useQuery(walletHistoryQuery(api));

  // Only the balance holds the page back, until it comes or fails (a query paused while offline
  // has not failed); the history fills in when it comes.
  const walletFailed = failedLoad(wallet);
  if (!wallet.data && !walletFailed) {
    return (
      <div className="page wallet-page">
        <LoadingState />
      </div>
    );
  }

  // A balance that could not be loaded is no balance of 0.
  const balance = wallet.data ? (
    <section className="bento-tile wide wallet-hero col">
      <div className="eyebrow">Баланс</div>
      <div className="display wallet-balance">{formatRub(wallet.data.balance ?? 0)}</div>
      {(wallet.data.held ?? 0) > 0 ? (
        <div className="small muted">Ещё {formatRub(wallet.data.held)} зарезервировано под заявки на покупку</div>
      ) : null}
      <div>
        <Button icon={<Store size={16} />} onClick={() => navigate("/market")}>
          На торговую площадку
        </Button>
      </div>
    </section>
  ) : (
    <section className="bento-tile wide">
      {walletFailed ? <LoadFailedState title="Не удалось загрузить кошелёк" failed={walletFailed} /> : null}
    </section>
  );

  return (
    <div className="page wallet-page">
      <div className="page-head">
        <div className="grow">
          <h1>Кошелёк</h1>
          <div className="muted">Деньги для покупок на торговой площадке. Сюда же приходят деньги от продаж.</div>
        </div>
      </div>

      <div className="bento wallet-bento">{balance}</div>

      <section className="card flat wallet-history">
        <h3>История операций</h3>
        <History history={history} />
      </section>
    </div>
  );
}
