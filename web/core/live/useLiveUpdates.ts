// The Shell's live updates: the game listeners, the one live socket of the signed-in player, and
// what each live message does to the caches, the games store, the updater and the notices.
import { useEffect, useRef } from "react";
import { useLocation } from "react-router";

import type { ApiClient } from "../api/ApiClient";
import type { Friend, Message } from "../api/records";
import { GamesStore, listenGameEvents, queueGameUpdates, runGameUpdates } from "../games";
import { showPopup } from "../popup";
import { queryClient } from "../queryClient";
import { AuthStore, SettingsStore, clientName, platformId, takePlayerTurn, updateTarget } from "../session";
import { checkLauncherUpdate, syncSdkRuntimeQuietly } from "../update";
import { toast } from "../../ui/toast";
import { ConnectionStore } from "../connectionStore";
import { readFrame, type LiveFrame } from "./frames";
import { LiveSocket, type LiveMessage } from "./LiveSocket";
import { appendToThread } from "../queries/messages";
import { invalidateKey, invalidateKeys, queryKeys } from "../queries/queryKeys";

const noticeLength = 120;

export function isWindowFocused(): boolean {
  return !document.hidden && document.hasFocus();
}

// Runs a call of another module whose failure is that module's own business (it reports it or
// has nothing to report), so none leaks out as an unhandled rejection.
function quietly(call: () => unknown): void {
  try {
    const result = call();
    if (result instanceof Promise) result.catch(() => {});
  } catch {
    // reported by its owner
  }
}

function notificationsOn(): boolean {
  return SettingsStore.getState().settings?.notifications !== false;
}

// The first characters of a text, counted as characters rather than UTF-16 halves.
function firstChars(value: string, count: number): string {
  return Array.from(value).slice(0, count).join("");
}

interface HandlerContext {
  socket: LiveSocket;
  api: ApiClient;
  path: () => string;
  // The platform refused the token the socket signed in with: the next connection refreshes it.
  tokenRefused: () => void;
}

// The refusals after which the access token held in memory cannot open the socket again.
const refusedTokenErrors = new Set(["token_expired", "invalid_token", "session_revoked"]);

function onReady(socket: LiveSocket): void {
  ConnectionStore.setState({ connected: true });
  // A reconnection may have missed any number of changes.
  if (socket.sessions > 1) void invalidateKey();
  quietly(() => queueGameUpdates());
  quietly(() => checkLauncherUpdate(false));
  quietly(() => syncSdkRuntimeQuietly());
}

function onAccount(api: ApiClient): void {
  const refreshed = () => {
    for (const key of [queryKeys.library(), queryKeys.games(), ["game"], queryKeys.sessions()]) {
      void invalidateKey(key);
    }
  };
  api.refreshToken().then(refreshed, refreshed);
}

type Frame<K extends LiveFrame["type"]> = Extract<LiveFrame, { type: K }>;

function onBuildPublished(message: Frame<"build_published">): void {
  const slug = message.slug;
  if (!slug) return;
  void invalidateKey(queryKeys.game(slug));
  void invalidateKey(queryKeys.library());
  const platform = message.platform;
  if (platform === undefined || platform === null || platform === "" || platform === platformId) {
    quietly(() => queueGameUpdates(slug));
  }
}

function onAppRelease(message: Frame<"app_release">): void {
  const target = message.target;
  if (target === updateTarget || target === `${updateTarget}-deb`) quietly(() => checkLauncherUpdate(false));
}

function onPresence(message: Frame<"presence">): void {
  const userId = message.user_id;
  const presence = message.presence ?? null;

  const friends = queryClient.getQueryData<Friend[]>(queryKeys.friends());
  if (!Array.isArray(friends)) return;
  const friend = friends.find((entry) => entry.id === userId);
  if (!friend) return;
  queryClient.setQueryData<Friend[]>(queryKeys.friends(), (list) =>
    Array.isArray(list) ? list.map((entry) => (entry.id === userId ? { ...entry, presence } : entry)) : list,
  );

  if (!notificationsOn()) return;
  const old = friend.presence ?? null;
  const avatar = friend.avatar_url ? { avatar_url: friend.avatar_url } : {};
  if (presence?.status === "in_game" && (old?.status !== "in_game" || old.game !== presence.game)) {
    quietly(() =>
      showPopup({
        title: friend.display_name,
        body: presence.game_title || presence.game || "игру",
        ...avatar,
        kind: "game",
      }),
    );
  } else if (presence && old === null) {
    quietly(() => showPopup({ title: friend.display_name, body: "теперь в сети", ...avatar, kind: "online" }));
  }
}

function onChatMessage(message: Frame<"message">, context: HandlerContext): void {
  const chat: Message = message.message;

  const me = AuthStore.getState().user?.id;
  const other = chat.sender_id === me ? chat.recipient_id : chat.sender_id;
  appendToThread(queryClient, other, chat);
  void invalidateKey(queryKeys.conversations());

  const from = message.from;
  if (!from || !notificationsOn()) return;
  const focused = isWindowFocused();
  if (context.path() === `/messages/${from.id}` && focused) return;
  const body = firstChars(chat.body, noticeLength);
  if (focused) {
    toast(from.display_name, body);
  } else {
    const avatar = from.avatar_url ? { avatar_url: from.avatar_url } : {};
    quietly(() => showPopup({ title: from.display_name, body, ...avatar, kind: "message" }));
  }
}

function onNotify(message: Frame<"notify">): void {
  if (!notificationsOn()) return;
  const { title, body } = message;
  const kind = message.kind ?? "";
  if (isWindowFocused()) {
    if (kind === "item_sold" || kind === "trade_accepted") toast.success(title, body);
    else toast(title, body);
    return;
  }
  const popupKind = kind.startsWith("trade") ? "trade" : kind === "comment" ? "message" : "item";
  quietly(() => showPopup({ title, body, kind: popupKind }));
}

function handleLiveMessage(received: LiveMessage, context: HandlerContext): void {
  const message = readFrame(received);
  if (message === null) return;
  switch (message.type) {
    case "ready":
      onReady(context.socket);
      return;
    case "disconnected":
      ConnectionStore.setState({ connected: false });
      return;
    case "error":
      if (typeof message.error === "string" && refusedTokenErrors.has(message.error)) context.tokenRefused();
      return;
    case "invalidate":
      invalidateKeys(message.keys);
      return;
    case "account":
      onAccount(context.api);
      return;
    case "build_published":
      onBuildPublished(message);
      return;
    case "sdk_runtime":
      quietly(() => syncSdkRuntimeQuietly());
      return;
    case "app_release":
      onAppRelease(message);
      return;
    case "presence":
      onPresence(message);
      return;
    case "message":
      onChatMessage(message, context);
      return;
    case "messages_read":
      void invalidateKey(queryKeys.messages(message.by));
      return;
    case "friend_request": {
      void invalidateKey(queryKeys.friendRequests());
      const from = message.from;
      if (notificationsOn()) toast("Заявка в друзья", `${from.display_name} хочет добавить вас в друзья`);
      return;
    }
    case "friend_accepted": {
      void invalidateKey(queryKeys.friends());
      void invalidateKey(queryKeys.friendRequests());
      const user = message.user;
      if (notificationsOn()) toast.success("Новый друг", `${user.display_name} принял(а) заявку`);
      return;
    }
    case "friend_removed":
      void invalidateKey(queryKeys.friends());
      return;
    case "achievement":
      toast.success("Достижение получено!", message.title);
      void invalidateKey(["game"]);
      return;
    case "notify":
      onNotify(message);
      return;
    default:
      return;
  }
}

export function useLiveUpdates(): void {
  const { pathname } = useLocation();
  const path = useRef(pathname);
  useEffect(() => {
    path.current = pathname;
  }, [pathname]);

  const api = AuthStore((state) => state.api);
  const userId = AuthStore((state) => state.user?.id ?? null);

  useEffect(() => {
    quietly(() =>
      listenGameEvents((slug: string) => {
        void invalidateKey(queryKeys.game(slug));
        quietly(() => runGameUpdates());
      }),
    );
    quietly(() => GamesStore.getState().refreshInstalled());
  }, []);

  useEffect(() => {
    if (!userId) return;
    // Without this an expired token would be offered again on every reconnect, for ever.
    let refused = false;
    const token = () => {
      if (!refused) return api.opts.getToken() ?? api.refreshToken();
      refused = false;
      return api.refreshToken();
    };
    const socket = new LiveSocket(api.baseUrl, token, clientName);
    const context: HandlerContext = {
      socket,
      api,
      path: () => path.current,
      tokenRefused: () => {
        refused = true;
      },
    };
    // The socket is this player's: a message still on its way when the player changes does nothing.
    const turn = takePlayerTurn();
    const off = socket.on((message) => {
      if (turn.current()) handleLiveMessage(message, context);
    });
    socket.start();
    return () => {
      off();
      socket.stop();
      ConnectionStore.setState({ connected: false });
    };
  }, [api, userId]);
}
