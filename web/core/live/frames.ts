// The shape of each live message the page acts on. A message of a known type whose members are of
// another shape is dropped whole: a platform a version ahead or behind never reaches a cache, a
// toast or a pop-up with members the page cannot read.
import { z } from "zod";

import * as S from "../api/schemas";
import type { LiveMessage } from "./LiveSocket";

const text = z.string();

const frames = {
  ready: z.looseObject({}),
  disconnected: z.looseObject({}),
  error: z.looseObject({ error: z.unknown() }),
  // Each key is looked at on its own: one that is not a list of texts and numbers is skipped.
  invalidate: z.looseObject({ keys: z.array(z.unknown()) }),
  account: z.looseObject({}),
  build_published: z.looseObject({ slug: text, platform: text.nullish() }),
  sdk_runtime: z.looseObject({}),
  app_release: z.looseObject({ target: text }),
  presence: z.looseObject({ user_id: text, presence: S.presence.nullish() }),
  message: z.looseObject({ message: S.message, from: S.userSummary.nullish() }),
  messages_read: z.looseObject({ by: text }),
  friend_request: z.looseObject({ from: S.userSummary }),
  friend_accepted: z.looseObject({ user: S.userSummary }),
  friend_removed: z.looseObject({}),
  achievement: z.looseObject({ title: text }),
  notify: z.looseObject({ title: text, body: text.default(""), kind: text.nullish() }),
};

type Frames = typeof frames;
export type LiveFrame = { [K in keyof Frames]: { type: K } & z.output<Frames[K]> }[keyof Frames];

function isKnown(type: string): type is keyof Frames {
  return Object.hasOwn(frames, type);
}

// The message as the handler reads it; null for a type the page does not know or a wrong shape.
export function readFrame(message: LiveMessage): LiveFrame | null {
  if (!isKnown(message.type)) return null;
  let result: ReturnType<z.ZodType["safeParse"]>;
  try {
    result = frames[message.type].safeParse(message);
  } catch {
    return null;
  }
  return result.success ? ({ ...(result.data as object), type: message.type } as LiveFrame) : null;
}
