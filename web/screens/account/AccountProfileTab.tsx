// What others see: name, avatar, bio, country, showcases and the profile background, in one card.
// The avatar and the background apply at once; the form's fields wait for "Сохранить".
import { AuthStore } from "../../core/session";
import { BackgroundChoices } from "./BackgroundChoices";
import { ProfileForm } from "./ProfileForm";
import { ProfileHead } from "./ProfileHead";

export function AccountProfileTab() {
  const user = AuthStore((s) => s.user);
  if (!user) return null;
  return (
    <section className="card col gap-l">
      <ProfileHead user={user} />
      <ProfileForm user={user}>
        <BackgroundChoices user={user} />
      </ProfileForm>
    </section>
  );
}
