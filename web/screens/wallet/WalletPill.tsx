// The title bar's balance button; hidden until the wallet has loaded.
import { useNavigate } from "react-router";
import { Wallet } from "lucide-react";

import { formatRub, useWallet } from "../economy";
import "./wallet.css";

export function WalletPill() {
  const { data } = useWallet();
  const navigate = useNavigate();
  if (!data) return null;
  return (
    <button type="button" className="wallet-pill" data-tip="Кошелёк" onClick={() => navigate("/wallet")}>
      <Wallet size={15} />
      {formatRub(data.balance)}
    </button>
  );
}
