// Places a buy order: the money is held in the wallet until the order fills or is cancelled.
import { useState } from "react";

import type { MarketItem } from "../../core/api";
import { errorText } from "../../core/errors";
import { useAction } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { Field, Input, Modal, ModalActions, toast } from "../../ui";
import { MoneyField } from "./MoneyField";
import { belowMinText, formatRub, formatRubInput, maxAmount, minPrice, readMoney, tooLargeText } from "./money";
import { useWallet } from "./useWallet";

export interface BuyOrderDialogProps {
  item: MarketItem;
  onClose: () => void;
}

const maxQuantity = 100;

/** The whole number the text starts with, 1 for none or 0, kept within 1..100. */
export function orderQuantity(text: string): number {
  const n = Number.parseInt(text, 10) || 1;
  return Math.min(maxQuantity, Math.max(1, n));
}

export function BuyOrderDialog({ item, onClose }: BuyOrderDialogProps) {
  const api = AuthStore((s) => s.api);
  const { data: wallet, isError: walletFailed } = useWallet();
  const [priceText, setPriceText] = useState(() => {
    const best = item.buy_orders?.[0];
    return best ? formatRubInput(best.price + 1) : "";
  });
  const [quantityText, setQuantityText] = useState("1");

  const price = readMoney(priceText).kopecks;
  const quantity = orderQuantity(quantityText);
  // A text that is no amount totals nothing, and nothing is ordered.
  const total = price !== null && price > 0 ? price * quantity : 0;
  // Not known while it loads or after it failed, and then no reason to hold the order back: the
  // platform refuses what the wallet does not cover.
  const balance = wallet?.balance ?? null;
  const affordable = balance === null || balance >= total;
  // Refused here, before anything is sent: the platform would refuse it anyway.
  const tooLarge = total > maxAmount;

  const placeOrder = (o: { price: number; quantity: number }) => api.market.order(item.id, o.price, o.quantity);
  const create = useAction(placeOrder, {
    onSuccess: (result) => {
      toast.success(
        result.filled > 0 ? `Куплено сразу: ${result.filled} шт.` : "Заявка создана",
        result.status === "filled"
          ? "Предметы уже в инвентаре"
          : "Предмет купится автоматически, когда кто-то продаст его по вашей цене",
      );
      onClose();
    },
    onError: (error) => toast.error("Не удалось создать заявку", errorText(error)),
  });

  return (
    <Modal
      title="Заявка на покупку"
      onClose={onClose}
      footer={
        <ModalActions
          onCancel={onClose}
          loading={create.busy}
          disabled={price === null || total === 0 || !affordable || price < minPrice || tooLarge}
          onClick={() => price !== null && create.run({ price, quantity })}
        >
          {`Создать заявку на ${formatRub(total)}`}
        </ModalActions>
      }
    >
      <div className="col">
        <p className="small muted">
          Деньги резервируются в кошельке. Как только кто-то выставит «{item.name}» по вашей цене или дешевле, предмет
          купится сам. Заявку можно отменить — резерв вернётся.
        </p>
        <div className="dialog-fields">
          <MoneyField
            label="Цена за штуку, ₽"
            autoFocus
            value={priceText}
            onChange={setPriceText}
            problem={tooLarge ? tooLargeText : price !== null && price > 0 && price < minPrice ? belowMinText : null}
          />
          <Field label="Количество">
            <Input
              type="number"
              min={1}
              max={maxQuantity}
              value={quantityText}
              onChange={(e) => setQuantityText(e.target.value)}
            />
          </Field>
        </div>
        <div className="row between">
          <span className="muted">
            {balance !== null
              ? `В кошельке: ${formatRub(balance)}`
              : walletFailed
                ? "В кошельке: не удалось загрузить баланс"
                : "В кошельке: …"}
          </span>
          <b className={affordable ? undefined : "text-red"}>{`Итого: ${formatRub(total)}`}</b>
        </div>
      </div>
    </Modal>
  );
}
