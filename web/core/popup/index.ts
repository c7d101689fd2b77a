export { popupAccent, popupAccents, readPopupCard } from "./card";
export type { PopupCard, PopupKind } from "./card";
export { showPopup } from "./showPopup";
