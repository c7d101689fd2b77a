// The item page's buy box: the cheapest foreign offer, a buy order, and selling an own copy.
import { Gavel, Tag } from "lucide-react";

import type { Listing, MarketItem } from "../../core/api";
import { Button, LoadFailedState } from "../../ui";
import type { FailedLoad } from "../../ui";
import { formatRub } from "../economy";

export interface BuyBoxProps {
  item: MarketItem;
  cheapest: Listing | undefined;
  // null while the wallet is not known (asked for, or failed): no purchase is held back for it.
  balance: number | null;
  walletFailed: FailedLoad | null;
  buying: string | null;
  // Own copies on offer to sell; 0 hides the sell button.
  ownCount: number;
  onBuy: (listing: Listing) => void;
  onOrder: () => void;
  onSell: () => void;
}

export function BuyBox({
  item,
  cheapest,
  balance,
  walletFailed,
  buying,
  ownCount,
  onBuy,
  onOrder,
  onSell,
}: BuyBoxProps) {
  return (
    <div className="buy-box col">
      <div className="eyebrow">{item.listings_count ? `${item.listings_count} в продаже` : "Нет в продаже"}</div>
      {cheapest ? (
        <>
          <div className="big">{formatRub(cheapest.price)}</div>
          <Button
            variant="primary"
            size="lg"
            block
            loading={buying === cheapest.id}
            disabled={balance !== null && balance < cheapest.price}
            onClick={() => onBuy(cheapest)}
          >
            Купить
          </Button>
          {walletFailed ? <LoadFailedState compact title="Не удалось загрузить баланс" failed={walletFailed} /> : null}
        </>
      ) : (
        <p className="small muted">Создайте заявку — купится, когда появится</p>
      )}
      <Button block icon={<Gavel size={16} />} onClick={onOrder}>
        Заявка на покупку
      </Button>
      {ownCount > 0 ? (
        <Button variant="green" block icon={<Tag size={16} />} onClick={onSell}>
          {`Продать свой (${ownCount})`}
        </Button>
      ) : null}
    </div>
  );
}
