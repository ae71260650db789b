// 多人联机: the rooms this launcher hosts or has joined, the host dialog, the
// join panel, the network check and a server's status.
import { useState } from "preact/hooks";

import { snapshot } from "../../api/commands";
import { useCommand } from "../use_command";
import { HostDialog } from "./host_dialog";
import type { HostNetwork } from "./host_form";
import { JoinPanel } from "./join_panel";
import { NetworkCheckCard } from "./network_check";
import { RoomRow } from "./room_row";
import { ServerStatusCard } from "./server_status";
import { useRooms } from "./use_rooms";
import "./multiplayer.css";

export function MultiplayerPage() {
  const [state] = useCommand(snapshot);
  const { rooms, error, reload } = useRooms();
  const [hosting, setHosting] = useState(false);
  const [network, setNetwork] = useState<HostNetwork>("relay");
  const [latencyMs, setLatencyMs] = useState<number | null>(null);
  const instances = state.state === "ready" ? state.value.instances : [];
  const nameOf = (id: string) => instances.find((item) => item.id === id)?.name ?? id;

  return (
    <section class="page mp-page">
      <header class="page-header">
        <h1 class="page-title">多人联机</h1>
        <div class="header-tools">
          <button type="button" class="button" onClick={reload}>
            刷新
          </button>
          <button type="button" class="button button-primary" data-testid="mp-host-open" disabled={instances.length === 0} onClick={() => setHosting(true)}>
            创建房间
          </button>
        </div>
      </header>
      {state.state === "failed" ? <div class="notice notice-error">{state.message}</div> : null}
      {state.state === "ready" && instances.length === 0 ? <div class="page-empty">还没有实例。先在“实例”中创建一个，再来开房间或加入好友。</div> : null}

      <h2 class="section-title">房间</h2>
      {error ? (
        <div class="notice notice-error" role="alert">
          {error}
        </div>
      ) : null}
      {rooms === null && !error ? <div class="page-empty">正在读取房间…</div> : null}
      {rooms !== null && rooms.length === 0 ? <div class="page-empty" data-testid="mp-rooms-empty">还没有房间。创建一个房间，或用好友的联机码加入。</div> : null}
      {rooms !== null && rooms.length > 0 ? (
        <ul class="mp-room-list" data-testid="mp-rooms">
          {rooms.map((room) => (
            <RoomRow key={room.id} room={room} instanceName={nameOf(room.instance)} onChanged={reload} />
          ))}
        </ul>
      ) : null}

      <div class="mp-tools">
        <JoinPanel instances={instances} onJoined={reload} />
        <NetworkCheckCard network={network} onLatency={setLatencyMs} />
        <ServerStatusCard />
      </div>

      {hosting && instances.length > 0 ? (
        <HostDialog
          instances={instances}
          instance={instances[0].id}
          latencyMs={latencyMs}
          rooms={rooms}
          onNetwork={setNetwork}
          onRoomsChanged={reload}
          onClose={() => setHosting(false)}
        />
      ) : null}
    </section>
  );
}
