export { WalletScreen } from "./WalletScreen";
export { WalletPill } from "./WalletPill";
export { walletKindLabel, walletKindLabels } from "./labels";
