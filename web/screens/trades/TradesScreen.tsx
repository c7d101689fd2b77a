// The player's trade offers: incoming, outgoing and finished, one card each.
import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { useNavigate } from "react-router";
import { ArrowLeftRight } from "lucide-react";

import type { Trade } from "../../core/api";
import { tradesQuery } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { Button, EmptyState, LoadFailedState, LoadingState, Tabs } from "../../ui";
import { TradeCard } from "./TradeCard";
import "./trades.css";

type TradeTab = "incoming" | "outgoing" | "history";

const emptyTitles: Record<TradeTab, string> = {
  incoming: "Входящих предложений нет",
  outgoing: "Вы ничего не предлагали",
  history: "История пуста",
};

const none: readonly Trade[] = [];

export function TradesScreen() {
  const api = AuthStore((s) => s.api);
  const navigate = useNavigate();
  const [tab, setTab] = useState<TradeTab>("incoming");
  const trades = useQuery(tradesQuery(api));

  if (trades.isPending) {
    return (
      <div className="page trades-page">
        <LoadingState />
      </div>
    );
  }

  if (trades.isError && !trades.data) {
    return (
      <div className="page trades-page">
        <LoadFailedState title="Не удалось загрузить обмены" failed={trades} />
      </div>
    );
  }

  const lists = trades.data ?? { incoming: none, outgoing: none, history: none };
  const shown = lists[tab];

  return (
    <div className="page trades-page">
      <div className="page-head">
        <div className="grow">
          <h1>Обмены</h1>
          <div className="muted">
            Меняйтесь предметами с друзьями — обмен проходит, только когда обе стороны согласны
          </div>
        </div>
        <Tabs
          value={tab}
          onChange={setTab}
          items={[
            { value: "incoming", label: `Входящие (${lists.incoming.length})` },
            { value: "outgoing", label: `Исходящие (${lists.outgoing.length})` },
            { value: "history", label: "История" },
          ]}
        />
        <Button variant="primary" icon={<ArrowLeftRight size={16} />} onClick={() => navigate("/trades/new")}>
          Новый обмен
        </Button>
      </div>

      {shown.length === 0 ? (
        <EmptyState icon={<ArrowLeftRight size={36} />} title={emptyTitles[tab]}>
          Предложите обмен другу: выберите свои предметы и то, что хотите получить взамен.
        </EmptyState>
      ) : (
        <div className="col trade-list">
          {shown.map((trade) => (
            <TradeCard key={trade.id} trade={trade} />
          ))}
        </div>
      )}
    </div>
  );
}
