// The signed-in player's own account: profile, privacy, security, linked apps and the invitation.
import { useState, type ComponentType } from "react";

import { Tabs } from "../../ui";
import { AccountInviteTab } from "./AccountInviteTab";
import { AccountLinkedAppsTab } from "./AccountLinkedAppsTab";
import { AccountPrivacyTab } from "./AccountPrivacyTab";
import { AccountProfileTab } from "./AccountProfileTab";
import { AccountSecurityTab } from "./AccountSecurityTab";
import "./account.css";

type AccountTab = "profile" | "privacy" | "security" | "pelmoran-id" | "invite";

const tabs: ReadonlyArray<{ value: AccountTab; label: string; content: ComponentType }> = [
  { value: "profile", label: "Профиль", content: AccountProfileTab },
  { value: "privacy", label: "Приватность", content: AccountPrivacyTab },
  { value: "security", label: "Безопасность", content: AccountSecurityTab },
  { value: "pelmoran-id", label: "Pelmoran ID", content: AccountLinkedAppsTab },
  { value: "invite", label: "Пригласить друзей", content: AccountInviteTab },
];

export function AccountScreen() {
  // Every visit starts on the profile; only the shown tab is mounted, so leaving one drops its edits.
  const [tab, setTab] = useState<AccountTab>("profile");
  const Content = tabs.find((t) => t.value === tab)?.content ?? AccountProfileTab;

  return (
    <div className="page col gap-l" style={{ maxWidth: 820 }}>
      <div className="page-head between">
        <div>
          <h1>Аккаунт</h1>
          <p className="muted">Профиль и витрины, приватность, вход и безопасность, Pelmoran ID</p>
        </div>
        <Tabs value={tab} onChange={setTab} items={tabs} />
      </div>
      <Content key={tab} />
    </div>
  );
}
