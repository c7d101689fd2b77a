export { NewsScreen } from "./NewsScreen";
export { NewsItemView } from "./NewsItemView";
export { NewsCard, NewsCover } from "./NewsCard";
export { EventCard } from "./EventCard";
export { currentAndComing, eventStatus } from "./eventStatus";
export type { EventStatus, EventStatusColour } from "./eventStatus";
export { StreamsScreen } from "./StreamsScreen";
export { STREAM_PLAYER_ORIGIN, streamPlayerUrl } from "./streamPlayer";
