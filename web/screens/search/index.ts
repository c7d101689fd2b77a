export { GlobalSearch } from "./GlobalSearch";
export { SearchSections } from "./sections";
export type { SearchSection } from "./sections";
export { foldForSearch, searchGroups } from "./searchHits";
export type { HitPicture, SearchGroup, SearchHit } from "./searchHits";
