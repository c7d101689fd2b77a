// The sellers' offers of one item, cheapest first: the player's own ones can be taken off, any
// other bought.
import { Link } from "react-router";

import type { Listing } from "../../core/api";
import { formatRelative } from "../../core/format";
import { Avatar, Button, Table, TableBody, TableHead, Td, Th, Tr } from "../../ui";
import { formatRub } from "../economy";

export interface SellerOffersProps {
  listings: readonly Listing[];
  userId: string | undefined;
  // null when the wallet is not known (it failed to load): the platform decides then.
  balance: number | null;
  buying: string | null;
  onBuy: (listing: Listing) => void;
  onWithdraw: (listing: Listing) => void;
}

export function SellerOffers({ listings, userId, balance, buying, onBuy, onWithdraw }: SellerOffersProps) {
  return (
    <div className="card flat">
      <div className="row between" style={{ padding: "16px 20px" }}>
        <h3>Предложения продавцов</h3>
        <span className="small faint">самые дешёвые сверху</span>
      </div>
      {listings.length === 0 ? (
        <p className="muted" style={{ padding: "0 20px 20px" }}>
          Сейчас никто не продаёт этот предмет.
        </p>
      ) : (
        <Table className="market-table">
          <TableHead>
            <Tr>
              <Th>Продавец</Th>
              <Th>Выставлен</Th>
              <Th className="num-cell">Цена</Th>
              <Th />
            </Tr>
          </TableHead>
          <TableBody>
            {listings.map((l) => (
              <Tr key={l.id}>
                <Td>
                  <Link className="row gap-s" to={`/u/${encodeURIComponent(l.seller.username)}`}>
                    <Avatar name={l.seller.display_name} src={l.seller.avatar_url} size={26} />
                    {l.seller.display_name}
                  </Link>
                </Td>
                <Td className="small faint">{formatRelative(l.created_at)}</Td>
                <Td className="num-cell">
                  <b>{formatRub(l.price)}</b>
                </Td>
                <Td className="num-cell">
                  {l.seller.id === userId ? (
                    <Button variant="ghost" size="sm" onClick={() => onWithdraw(l)}>
                      Снять
                    </Button>
                  ) : (
                    <Button
                      variant="primary"
                      size="sm"
                      loading={buying === l.id}
                      disabled={balance !== null && balance < l.price}
                      onClick={() => onBuy(l)}
                    >
                      Купить
                    </Button>
                  )}
                </Td>
              </Tr>
            ))}
          </TableBody>
        </Table>
      )}
    </div>
  );
}
