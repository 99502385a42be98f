// The client's local user id: created once and kept in local storage for good. The calls and
// signals stores stamp the records they create with it.
import { LOCAL_KEYS, localStore } from "./storage";

export const ANONYMOUS_USER_ID = "anonymous";

/** The stored id; a new "user_<ms>" when there is none; "anonymous" when local storage cannot be used. */
export function getCurrentUserId(): string {
  let unusable = false;
  const markUnusable = () => {
    unusable = true;
  };
  const stored = localStore.read(LOCAL_KEYS.userId, markUnusable);
  if (unusable) return ANONYMOUS_USER_ID;
  if (stored) return stored;
  const created = `user_${Date.now()}`;
  // An id that cannot be kept would change on every call; "anonymous" at least stays the same.
  return localStore.write(LOCAL_KEYS.userId, created) ? created : ANONYMOUS_USER_ID;
}
