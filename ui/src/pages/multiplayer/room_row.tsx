// One room of the list: whose and how it is reached, its status and error,
// a running room's code to hand on, and the stop button with its answer.
import { useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { multiplayerStop, type RoomSession } from "../../api/multiplayer";
import { CopyField } from "./copy_field";
import { canStop, expiryText, isHosted, isStillSaving, modeWord, networkWord, statusWord } from "./room_list";

type StopAnswer = { kind: "notice" | "error"; text: string } | null;

export function RoomRow({ room, instanceName, onChanged }: { room: RoomSession; instanceName: string; onChanged: () => void }) {
  const [stopping, setStopping] = useState(false);
  const [answer, setAnswer] = useState<StopAnswer>(null);
  const stop = async () => {
    setStopping(true);
    setAnswer(null);
    try {
      await multiplayerStop(room.id);
    } catch (failure) {
      const text = rejectionText(failure);
      setAnswer({ kind: isStillSaving(text) ? "notice" : "error", text });
    } finally {
      setStopping(false);
      onChanged();
    }
  };
  const expiry = expiryText(room, Math.floor(Date.now() / 1000));
  return (
    <li class={`mp-room mp-room-${room.status}`} data-testid="mp-room" data-room={room.id} data-status={room.status} data-code={room.code}>
      <div class="mp-room-head">
        <div class="mp-room-title">
          <span class="mp-room-name">{instanceName}</span>
          <span class="badge badge-muted">{isHosted(room) ? `主持 · ${modeWord(room.mode)}` : "加入的房间"}</span>
          <span class="badge badge-muted">{networkWord(room.network)}</span>
        </div>
        <span class={`mp-status mp-status-${room.status}`} data-testid="mp-room-status">
          {statusWord(room.status)}
        </span>
      </div>
      <div class="field-hint mp-room-meta">
        地址：<span data-testid="mp-room-address">{room.address}</span>
        {expiry ? ` · ${expiry}` : ""}
      </div>
      {room.error ? (
        <div class="field-error" data-testid="mp-room-error">
          {room.error}
        </div>
      ) : null}
      {room.status === "running" && room.code !== "" ? (
        <CopyField text={room.code} testId="mp-room-code" large label="联机码" />
      ) : null}
      <div class="mp-room-actions">
        {canStop(room) ? (
          <button type="button" class="button button-small button-danger" disabled={stopping} onClick={() => void stop()}>
            {stopping ? "正在停止…" : isHosted(room) ? "停止房间" : "离开房间"}
          </button>
        ) : null}
        {answer ? (
          <div class={answer.kind === "notice" ? "notice mp-inline-notice" : "field-error"} role={answer.kind === "error" ? "alert" : "status"} data-testid="mp-stop-answer">
            {answer.text}
          </div>
        ) : null}
      </div>
    </li>
  );
}
