export { MessagesScreen } from "./MessagesScreen";
export { ChatThread, messageTime } from "./ChatThread";
