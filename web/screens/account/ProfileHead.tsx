// The head of the profile tab: the stored record's picture and names, and a new avatar, which is
// uploaded at once, apart from the form.
import { useRef, type ChangeEvent } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useNavigate } from "react-router";
import { ExternalLink, Upload } from "lucide-react";

import type { User } from "../../core/api";
import { errorText } from "../../core/errors";
import { IMAGE_MAX_BYTES, checkImageFile, formatDate, imageFileHint } from "../../core/format";
import { applyOwnUser, limitsQuery, useAction } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { Avatar, Button, toast } from "../../ui";

export function ProfileHead({ user }: { user: User }) {
  const api = AuthStore((s) => s.api);
  const client = useQueryClient();
  const navigate = useNavigate();
  const fileInput = useRef<HTMLInputElement>(null);

  const limits = useQuery(limitsQuery(api));
  const announced = limits.data?.image_bytes;
  const imageLimit = typeof announced === "number" && announced > 0 ? announced : IMAGE_MAX_BYTES;

  const upload = useAction((file: File) => api.users.uploadAvatar(file), {
    onSuccess: (fresh) => {
      applyOwnUser(fresh, client);
      toast.success("Аватар обновлён");
    },
    onError: (error) => toast.error("Аватар не загружен", errorText(error)),
  });

  function uploadAvatar(e: ChangeEvent<HTMLInputElement>) {
    const input = e.currentTarget;
    const file = input.files?.[0];
    // Reset, so that choosing the same file again starts another upload.
    input.value = "";
    if (!file) return;
    const problem = checkImageFile(file, imageLimit);
    if (problem) {
      toast.error(problem.title, problem.text);
      return;
    }
    upload.run(file);
  }

  return (
    <div className="row">
      <Avatar name={user.display_name} src={user.avatar_url} size={80} />
      <div className="col gap-s grow">
        <div className="account-name ellipsis">{user.display_name}</div>
        <div className="muted small account-subline">
          @{user.username} · {user.email} · с нами с {formatDate(user.created_at)}
        </div>
        <div className="row gap-s">
          <Button
            size="sm"
            icon={<Upload size={16} />}
            loading={upload.busy}
            onClick={() => fileInput.current?.click()}
          >
            Сменить аватар
          </Button>
          <Button
            size="sm"
            variant="ghost"
            icon={<ExternalLink size={16} />}
            onClick={() => navigate(`/u/${encodeURIComponent(user.username)}`)}
          >
            Как видят другие
          </Button>
          <input
            ref={fileInput}
            type="file"
            accept="image/png,image/jpeg,image/webp"
            hidden
            data-testid="avatar-file"
            onChange={uploadAvatar}
          />
        </div>
        <div className="dim small">{imageFileHint(imageLimit)}</div>
      </div>
    </div>
  );
}
