export { ApiClient, type ApiClientOptions, type FetchLike } from "./ApiClient";
export { ApiError } from "./ApiError";
export { queryString } from "./queryString";
export { platformEndpoints, type AppIdentity, type PlatformEndpoints, type RegisterFields } from "./endpoints";
export { economyEndpoints, type EconomyEndpoints } from "./economy";
export type { ApiTransport, QueryParams, RequestOptions } from "./transport";
export type * from "./economyRecords";
export type * from "./records";
// Both record files describe the player block; the account records' form is the one exported.
export type { UserSummary } from "./records";
