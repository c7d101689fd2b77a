// The player's own listings, buy orders and past deals, with withdrawing and cancelling.
import { useState, type ReactNode } from "react";
import { useQuery } from "@tanstack/react-query";
import { Link, useNavigate } from "react-router";
import { ArrowLeft } from "lucide-react";

import type { ItemDef } from "../../core/api";
import { formatDate } from "../../core/format";
import { marketMyQuery } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { Button, LoadFailedState, LoadingState, Table, TableBody, Tabs, Td, Tr } from "../../ui";
import { ItemIcon, formatRub, formatSignedRub, useWithdrawListing } from "../economy";
import { useCancelOrder } from "./useMarketActions";
import "./market.css";

type Tab = "listings" | "orders" | "history";

function ItemLink({ def }: { def: ItemDef }) {
  return (
    <Link to={`/market/item/${encodeURIComponent(def.id)}`} style={{ fontWeight: 600 }}>
      {def.name}
    </Link>
  );
}

function Row({ def, children }: { def: ItemDef; children: ReactNode }) {
  return (
    <Tr>
      <Td className="icon-cell">
        <ItemIcon def={def} size={44} />
      </Td>
      {children}
    </Tr>
  );
}

export function MyMarketScreen() {
  const api = AuthStore((s) => s.api);
  const navigate = useNavigate();
  const [tab, setTab] = useState<Tab>("listings");
  const my = useQuery(marketMyQuery(api));
  // Failures are not reported here; the rows follow the refreshed data.
  const withdraw = useWithdrawListing("Лот снят, предмет вернулся в инвентарь");
  const cancelOrder = useCancelOrder();

  if (my.isPending) return <LoadingState />;

  const back = (
    <Button variant="ghost" icon={<ArrowLeft size={16} />} onClick={() => navigate("/market")}>
      Торговая площадка
    </Button>
  );

  if (!my.data) {
    return (
      <div className="page" style={{ maxWidth: 1000 }}>
        {back}
        <LoadFailedState title="Не удалось загрузить лоты и заявки" failed={my} />
      </div>
    );
  }

  const { listings, orders, history } = my.data;
  let body: ReactNode;
  let empty: string | null = null;

  if (tab === "listings") {
    if (listings.length === 0) empty = "Вы ничего не продаёте. Выставить предмет можно из инвентаря.";
    body = listings.map((l) => (
      <Row key={l.id} def={l.def}>
        <Td>
          <ItemLink def={l.def} />
          <div className="small faint">
            {[l.def.game?.title, `выставлен ${formatDate(l.created_at)}`].filter(Boolean).join(" · ")}
          </div>
        </Td>
        <Td className="num-cell">
          <b>{formatRub(l.price)}</b>
          <div className="small faint">{`вы получите ${formatRub(l.seller_receives)}`}</div>
        </Td>
        <Td className="num-cell">
          <Button variant="ghost" size="sm" onClick={() => withdraw.run(l.id)}>
            Снять
          </Button>
        </Td>
      </Row>
    ));
  } else if (tab === "orders") {
    if (orders.length === 0) empty = "Активных заявок нет. Создать заявку можно на странице предмета.";
    body = orders.map((o) => (
      <Row key={o.id} def={o.def}>
        <Td>
          <ItemLink def={o.def} />
          <div className="small faint">{`куплено ${o.filled} из ${o.quantity}`}</div>
        </Td>
        <Td className="num-cell">
          <b>{formatRub(o.price)}</b>
          <div className="small faint">за штуку</div>
        </Td>
        <Td className="num-cell">
          <Button variant="ghost" size="sm" onClick={() => cancelOrder.run(o.id)}>
            Отменить
          </Button>
        </Td>
      </Row>
    ));
  } else {
    if (history.length === 0) empty = "Сделок пока не было.";
    body = history.map((deal) => {
      const sold = deal.side === "sold";
      return (
        <Row key={deal.id} def={deal.def}>
          <Td>
            <b>{deal.def.name}</b>
            <div className="small faint">{formatDate(deal.created_at, true)}</div>
          </Td>
          <Td>{sold ? <span className="badge green">Продано</span> : <span className="badge accent">Куплено</span>}</Td>
          <Td className="num-cell">
            <b>{formatSignedRub(sold ? deal.seller_receives : -deal.price)}</b>
          </Td>
        </Row>
      );
    });
  }

  return (
    <div className="page" style={{ maxWidth: 1000 }}>
      {back}
      <div className="page-head between">
        <div>
          <h1>Мои лоты и заявки</h1>
          <p className="muted">Выставленные предметы, заявки на покупку и история сделок</p>
        </div>
        <Tabs
          value={tab}
          onChange={setTab}
          items={[
            { value: "listings", label: `Продаю (${listings.length})` },
            { value: "orders", label: `Покупаю (${orders.length})` },
            { value: "history", label: "История" },
          ]}
        />
      </div>
      <div className="card flat">
        {empty !== null ? (
          <p className="muted" style={{ padding: 20 }}>
            {empty}
          </p>
        ) : (
          <Table className="market-table">
            <TableBody>{body}</TableBody>
          </Table>
        )}
      </div>
    </div>
  );
}
