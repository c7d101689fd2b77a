export { GameScreen } from "./GameScreen";
export { GameActionBar } from "./GameActionBar";
export { InstallProgressBox } from "./InstallProgressBox";
