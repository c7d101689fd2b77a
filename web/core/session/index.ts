export { createStore } from "./createStore";
export type { StoreApi, StoreBuilder, UseStore } from "./createStore";
export { clientName, isLinux, osName, platformId, updateTarget } from "./platform";
export { base64Url, codeChallenge, createVerifier } from "./pkce";
export { AuthStore, createAuthStore, noBrowserSignInText } from "./authStore";
export { SettingsStore, createSettingsStore } from "./settingsStore";
export type { SettingsDeps, SettingsState } from "./settingsStore";
export type { AuthDeps, AuthState, SessionNative, SessionStatus } from "./authStore";
export { handleReturnLink, useOAuthDeepLink } from "./useOAuthDeepLink";
