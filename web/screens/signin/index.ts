export { LoginScreen } from "./LoginScreen";
export { PasswordResetDialog } from "./PasswordResetDialog";
export type { PasswordResetDialogProps } from "./PasswordResetDialog";
export { EmailVerificationBanner } from "./EmailVerificationBanner";
