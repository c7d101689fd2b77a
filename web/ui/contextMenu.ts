// The web view's own menu offers Back, Forward and Reload, which would take the player off the
// launcher's page. It stays only where it edits or copies text: in a text field, and over a
// selection that is not part of a link (a link's menu would open it in another window).

function isTextField(target: Element): boolean {
  if (target instanceof HTMLTextAreaElement) return true;
  if (target instanceof HTMLInputElement) {
    return !["button", "checkbox", "color", "file", "hidden", "image", "radio", "range", "reset", "submit"].includes(
      target.type,
    );
  }
  return target instanceof HTMLElement && target.isContentEditable;
}

/** Whether a right-click on `target` may open the web view's own menu. */
export function keepsOwnMenu(target: EventTarget | null, selection: Selection | null): boolean {
  if (!(target instanceof Element)) return false;
  if (isTextField(target)) return true;
  if (target.closest("a[href]")) return false;
  return selection !== null && !selection.isCollapsed && selection.toString().trim() !== "";
}

/** Keeps the web view's own menu to text, for the life of the page. */
export function limitContextMenu(win: Window = window): void {
  win.addEventListener("contextmenu", (event) => {
    if (!keepsOwnMenu(event.target, win.getSelection())) event.preventDefault();
  });
}
