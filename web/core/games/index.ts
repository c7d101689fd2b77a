export {
  GamesStore,
  createGames,
  fetchPublicKey,
  forgetQueuedUpdates,
  listenGameEvents,
  maxLaunchRepairs,
  queueGameUpdates,
  runGameUpdates,
} from "./gamesStore";
export type { BusyKind, Games, GamesDeps, GamesNative, GamesState, InstallOptions, SlugMap } from "./gamesStore";
