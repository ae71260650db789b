// The rooms as the page lists them: the core's list, kept up to date by the
// start event between reads, and the words each field is shown with.
import type { RoomSession } from "../../api/multiplayer";

const STATUS_WORDS: Record<string, string> = {
  preparing: "准备中",
  running: "运行中",
  "network-error": "网络设置失败",
  stopping: "正在停止",
  stopped: "已停止",
  disconnected: "已断开",
};

const MODE_WORDS: Record<string, string> = {
  world: "开放世界",
  server: "独立服务端",
  join: "已加入",
};

const NETWORK_WORDS: Record<string, string> = {
  relay: "中继",
  direct: "手动直连",
  p2p: "点对点",
  terracotta: "增强直连",
};

/** A status the core may add later is shown as it comes rather than hidden. */
export const statusWord = (status: string) => STATUS_WORDS[status] ?? status;
export const modeWord = (mode: string) => MODE_WORDS[mode] ?? mode;
export const networkWord = (network: string) => NETWORK_WORDS[network] ?? network;

/** Hosted rooms are shared by the host; a joined room is a friend's. */
export const isHosted = (room: RoomSession) => room.mode !== "join";

/** Rooms that still hold something the stop button can end. */
export const canStop = (room: RoomSession) => room.status !== "stopped";

/** The read list wins; a room the event announced but the read missed stays until the next read. */
export function applySessionEvent(rooms: RoomSession[], session: RoomSession): RoomSession[] {
  if (!rooms.some((room) => room.id === session.id)) return sortRooms([...rooms, session]);
  return rooms.map((room) => (room.id === session.id ? session : room));
}

const STATUS_ORDER = ["running", "preparing", "stopping", "network-error", "disconnected", "stopped"];

/** Live rooms first, then by expiry (the later-started room expires later). */
export function sortRooms(rooms: RoomSession[]): RoomSession[] {
  const rank = (room: RoomSession) => {
    const at = STATUS_ORDER.indexOf(room.status);
    return at < 0 ? STATUS_ORDER.length : at;
  };
  return [...rooms].sort((a, b) => rank(a) - rank(b) || b.expires - a.expires || a.id.localeCompare(b.id));
}

/** When a running room's code stops working, in words; null once the room is no longer live. */
export function expiryText(room: RoomSession, nowSeconds: number): string | null {
  if (room.status !== "running" && room.status !== "preparing") return null;
  const left = room.expires - nowSeconds;
  if (left <= 0) return "已过期";
  const hours = Math.floor(left / 3600);
  const minutes = Math.floor((left % 3600) / 60);
  if (hours > 0) return `${hours} 小时 ${minutes} 分钟后过期`;
  if (minutes > 0) return `${minutes} 分钟后过期`;
  return "不到 1 分钟后过期";
}

/** The stop answer that is news, not a failure: the server is still saving and the room stays "stopping". */
export const isStillSaving = (message: string) => message.startsWith("已发送保存停止命令");
