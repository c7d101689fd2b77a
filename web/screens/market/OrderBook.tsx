// The buy orders of one item by price, and the player's own orders with what is left of them.
import type { BuyOrderLevel, OwnOrder } from "../../core/api";
import { Button, Table, TableBody, TableHead, Td, Th, Tr } from "../../ui";
import { formatRub } from "../economy";

export interface OrderBookProps {
  levels: readonly BuyOrderLevel[];
  ownOrders: readonly OwnOrder[];
  onCancel: (order: OwnOrder) => void;
}

export function OrderBook({ levels, ownOrders, onCancel }: OrderBookProps) {
  return (
    <div className="col gap-l">
      <div className="card col">
        <h3>Заявки на покупку</h3>
        {levels.length === 0 ? (
          <p className="small muted">Заявок пока нет.</p>
        ) : (
          <Table className="small market-table">
            <TableHead>
              <Tr>
                <Th>Цена</Th>
                <Th className="num-cell">Количество</Th>
              </Tr>
            </TableHead>
            <TableBody>
              {levels.map((level) => (
                <Tr key={level.price}>
                  <Td>{formatRub(level.price)}</Td>
                  <Td className="num-cell">{level.quantity}</Td>
                </Tr>
              ))}
            </TableBody>
          </Table>
        )}
      </div>
      {ownOrders.length > 0 ? (
        <div className="card col">
          <h3>Мои заявки</h3>
          {ownOrders.map((order) => (
            <div key={order.id} className="row between" data-testid="own-order">
              <span>{`${formatRub(order.price)} × ${order.quantity - order.filled}`}</span>
              <Button variant="ghost" size="sm" onClick={() => onCancel(order)}>
                Отменить
              </Button>
            </div>
          ))}
        </div>
      ) : null}
    </div>
  );
}
