// The room list of the page: read when the page opens, on every
// "multiplayer-session" and every few seconds while the page is in sight.
// Only a successful start has an event; reading the list is also what makes
// the core tidy rooms whose connection or server has ended.
import { useCallback, useEffect, useRef, useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { listen } from "../../api/channel";
import { isRoomSession, multiplayerSessions, type RoomSession } from "../../api/multiplayer";
import { applySessionEvent, sortRooms } from "./room_list";

const READ_EVERY_MS = 3000;

export function useRooms() {
  const [rooms, setRooms] = useState<RoomSession[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  // A slow read must not overwrite a newer one.
  const round = useRef(0);

  const reload = useCallback(() => {
    const mine = ++round.current;
    multiplayerSessions().then(
      (list) => {
        if (mine !== round.current) return;
        setRooms(sortRooms(Array.isArray(list) ? list.filter(isRoomSession) : []));
        setError(null);
      },
      (failure: unknown) => {
        if (mine === round.current) setError(rejectionText(failure));
      },
    );
  }, []);

  useEffect(() => {
    reload();
    const stop = listen("multiplayer-session", (payload) => {
      if (!isRoomSession(payload)) return;
      setRooms((current) => applySessionEvent(current ?? [], payload));
      reload();
    });
    const timer = window.setInterval(() => {
      if (document.visibilityState === "visible") reload();
    }, READ_EVERY_MS);
    return () => {
      stop();
      window.clearInterval(timer);
    };
  }, []);

  return { rooms, error, reload };
}
