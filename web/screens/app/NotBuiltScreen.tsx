import { Construction } from "lucide-react";

import { EmptyState } from "../../ui";

/** Stands in for a screen of the route table that is not written yet. */
export function NotBuiltScreen({ name }: { name: string }) {
  return (
    <div className="page" data-screen={name}>
      <EmptyState icon={<Construction size={36} />} title="Этот экран ещё не готов" />
    </div>
  );
}

// The title bar's search and wallet button are not written yet either; they draw nothing until then.
export function GlobalSearch() {
  return null;
}

export function WalletPill() {
  return null;
}
