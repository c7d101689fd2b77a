import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useQuery } from "@tanstack/react-query";
import { useNavigate } from "react-router";
import { Search } from "lucide-react";

import { friendsQuery, gamesQuery } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { Avatar, failedLoad, isModalOpen } from "../../ui";
import { searchGroups, type HitPicture, type SearchHit } from "./searchHits";
import "./search.css";

const PANEL_ID = "gsearch-panel";

function Picture({ picture }: { picture: HitPicture }) {
  switch (picture.kind) {
    case "thumb":
      return picture.src ? <img src={picture.src} alt="" /> : <span className="search-thumb" />;
    case "avatar":
      return <Avatar name={picture.name} src={picture.src} size={40} status={picture.status} />;
    case "section": {
      const Icon = picture.section.icon;
      return (
        <span className="ichip search-chip">
          <Icon size={18} />
        </span>
      );
    }
  }
}

/** The title bar's search over the catalogue, the friends and the launcher's sections. */
export function GlobalSearch() {
  const api = AuthStore((s) => s.api);
  const navigate = useNavigate();
  // Shared caches of other screens; nothing is asked for the typed text itself.
  const games = useQuery(gamesQuery(api));
  const friends = useQuery(friendsQuery(api));

  const [text, setText] = useState("");
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const boxRef = useRef<HTMLDivElement>(null);
  const inputRef = useRef<HTMLInputElement>(null);

  const groups = useMemo(
    () => searchGroups(text, games.data ?? [], friends.data ?? []),
    [text, games.data, friends.data],
  );
  const flat = useMemo(() => groups.flatMap((g) => g.hits), [groups]);
  // A list that could not be loaded is not searched; the search says so rather than finding nothing.
  const failedGames = failedLoad(games);
  const failedFriends = failedLoad(friends);
  const missing =
    failedGames && failedFriends ? "игры и друзей" : failedGames ? "игры" : failedFriends ? "друзей" : null;
  // The search asks for nothing itself: the screens that own the lists ask again.
  const openPanel = () => setOpen(true);

  useEffect(() => {
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.key.toLowerCase() !== "k") return;
      // Behind a dialog the search would take the focus, and Enter would leave the dialog's screen.
      if (isModalOpen()) return;
      e.preventDefault();
      const input = inputRef.current;
      if (!input) return;
      input.focus();
      input.select();
      // Already focused (a drag press keeps the focus) means no focus event: open it here too.
      setOpen(true);
    };
    // Capture: the title bar's drag handling stops presses on its way up.
    const onPress = (e: MouseEvent) => {
      if (boxRef.current && e.target instanceof Node && boxRef.current.contains(e.target)) return;
      setOpen(false);
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("mousedown", onPress, true);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("mousedown", onPress, true);
    };
  }, []);

  // Escape closes the list wherever the focus is, as long as it is open.
  useEffect(() => {
    if (!open) return;
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key !== "Escape") return;
      setOpen(false);
      inputRef.current?.blur();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open]);

  const choose = (hit: SearchHit | undefined) => {
    if (!hit) return;
    navigate(hit.route);
    setOpen(false);
    setText("");
    inputRef.current?.blur();
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    const n = flat.length;
    switch (e.key) {
      case "ArrowDown":
        e.preventDefault();
        setOpen(true);
        setActive((i) => (n === 0 ? 0 : (i + 1) % n));
        break;
      case "ArrowUp":
        e.preventDefault();
        setOpen(true);
        setActive((i) => (n === 0 ? 0 : (i - 1 + n) % n));
        break;
      case "Enter":
        e.preventDefault();
        choose(flat[active]);
        break;
    }
  };

  let position = 0;
  return (
    <div
      className="search"
      ref={boxRef}
      onBlur={(e) => {
        // The list belongs to the focused box: Tab or a click elsewhere takes it away.
        if (!(e.relatedTarget instanceof Node && e.currentTarget.contains(e.relatedTarget))) setOpen(false);
      }}
    >
      <Search size={16} className="search-icon" />
      <input
        ref={inputRef}
        className="search-input"
        placeholder="Поиск игр, друзей и разделов"
        aria-label="Поиск"
        role="combobox"
        aria-expanded={open}
        aria-controls={PANEL_ID}
        aria-autocomplete="list"
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          setActive(0);
          setOpen(true);
        }}
        onFocus={openPanel}
        onKeyDown={onKeyDown}
      />
      <kbd className="search-kbd">Ctrl K</kbd>
      {open ? (
        // A scrolling box is a Tab stop of its own in some engines; this one is driven from the input.
        <div id={PANEL_ID} role="listbox" className="search-panel" tabIndex={-1}>
          {missing ? (
            <div className="search-none muted" role="alert">
              Не удалось загрузить {missing} — они не ищутся
            </div>
          ) : null}
          {groups.length === 0 ? (
            // Nothing found is not said of a list that failed: that is said above.
            !missing ? (
              <div className="search-none muted">Ничего не нашлось по запросу «{text}»</div>
            ) : null
          ) : (
            groups.map((group) => (
              <div key={group.label} role="group" aria-label={group.label} className="search-group">
                <div role="presentation" className="search-group-label">
                  {group.label}
                </div>
                {group.hits.map((hit) => {
                  const index = position++;
                  const selected = index === active;
                  return (
                    <button
                      key={hit.key}
                      type="button"
                      role="option"
                      // Reached with the arrow keys from the input; Tab leaves the search.
                      tabIndex={-1}
                      aria-selected={selected}
                      className={selected ? "search-result selected" : "search-result"}
                      onMouseEnter={() => setActive(index)}
                      // Keep the focus in the input; the click does the choosing.
                      onMouseDown={(e) => e.preventDefault()}
                      onClick={() => choose(hit)}
                    >
                      <Picture picture={hit.picture} />
                      <span className="search-result-text">
                        <b className="ellipsis">{hit.title}</b>
                        {hit.subtitle ? <span className="small faint ellipsis">{hit.subtitle}</span> : null}
                      </span>
                    </button>
                  );
                })}
              </div>
            ))
          )}
        </div>
      ) : null}
    </div>
  );
}
