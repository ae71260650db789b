// The host dialog's form: which fields each mode and network needs, and the
// start request built from it. The core refuses any key its record does not
// know, so the request is assembled key by key here and nowhere else.
import type { StartRequest, ToolStatus } from "../../api/multiplayer";

export type HostMode = StartRequest["mode"];
export type HostNetwork = StartRequest["network"];
export type P2pMethod = NonNullable<StartRequest["p2p_method"]>;

export interface HostForm {
  instance: string;
  mode: HostMode;
  network: HostNetwork;
  world: string;
  acceptEula: boolean;
  offlineIdentity: boolean;
  memoryMb: string;
  address: string;
  p2pMethod: P2pMethod;
  maxPlayers: number;
  port: string;
}

export const emptyHostForm = (instance: string): HostForm => ({
  instance,
  mode: "world",
  network: "relay",
  world: "",
  acceptEula: false,
  offlineIdentity: false,
  memoryMb: "0",
  address: "",
  p2pMethod: "auto",
  maxPlayers: 8,
  port: "0",
});

export const MODE_CHOICES: { id: HostMode; label: string; hint: string }[] = [
  { id: "world", label: "开放当前世界", hint: "把游戏中正在玩的单人世界开放给好友。" },
  { id: "server", label: "独立服务端", hint: "用官方服务端托管一个存档，需同意 EULA。" },
];

export const NETWORK_CHOICES: { id: HostNetwork; label: string; hint: string }[] = [
  { id: "relay", label: "中继", hint: "经由启动器的中继服务，最容易连通。" },
  { id: "direct", label: "手动直连", hint: "好友直接连接你填写的地址。" },
  { id: "p2p", label: "点对点", hint: "通过路由器端口映射或公网 IPv6 直连。" },
  { id: "terracotta", label: "增强直连", hint: "借助外部联机组件打洞直连，只支持开放世界。" },
];

export const P2P_METHODS: { id: P2pMethod; label: string }[] = [
  { id: "auto", label: "自动" },
  { id: "upnp", label: "路由器端口映射（UPnP）" },
  { id: "ipv6", label: "公网 IPv6" },
];

/** What the dialog shows for the chosen mode and network. */
export interface HostFields {
  bridge: boolean;
  world: boolean;
  eula: boolean;
  offlineIdentity: boolean;
  memory: boolean;
  address: boolean;
  p2p: boolean;
  tool: boolean;
}

export function hostFields(form: Pick<HostForm, "mode" | "network">): HostFields {
  const server = form.mode === "server";
  return {
    bridge: !server,
    world: server,
    eula: server,
    offlineIdentity: server,
    memory: server,
    address: form.network === "direct",
    p2p: form.network === "p2p",
    tool: form.network === "terracotta",
  };
}

/**
 * Why a network cannot be chosen now, or null when it can: the outside tool
 * only opens a running world, and only when this build carries its release.
 */
export function networkBlocked(network: HostNetwork, mode: HostMode, tool: ToolStatus | null): string | null {
  if (network !== "terracotta") return null;
  if (tool && !tool.supported) return "此版本不可用";
  if (mode !== "world") return "只支持开放世界";
  return null;
}

/** Choosing a mode keeps the network unless that network cannot carry it. */
export function withMode(form: HostForm, mode: HostMode): HostForm {
  return { ...form, mode, network: mode === "server" && form.network === "terracotta" ? "relay" : form.network };
}

export const PLAYER_CHOICES = Array.from({ length: 20 }, (_, i) => i + 1);

/** A whole number typed into a field, or null when it is not one. */
export function wholeNumber(text: string): number | null {
  const trimmed = text.trim();
  if (!/^\d{1,10}$/.test(trimmed)) return null;
  return Number(trimmed);
}

export type Built = { ok: true; request: StartRequest } | { ok: false; field: "port" | "memory"; message: string };

/**
 * The start request. Numbers the user typed must be whole; every other check
 * (ranges, the EULA, the address) is the core's, so its own text is shown.
 */
export function buildStartRequest(form: HostForm): Built {
  const fields = hostFields(form);
  const port = wholeNumber(form.port);
  if (port === null) return { ok: false, field: "port", message: "端口请填写整数，0 表示自动。" };
  const memory = fields.memory ? wholeNumber(form.memoryMb) : 0;
  if (memory === null) return { ok: false, field: "memory", message: "内存请填写整数（MB），0 表示自动。" };
  const request: StartRequest = {
    instance: form.instance,
    mode: form.mode,
    network: form.network,
    world: fields.world && form.world !== "" ? form.world : null,
    port,
    max_players: form.maxPlayers,
    memory_mb: memory,
    address: fields.address ? form.address : null,
    accept_eula: fields.eula && form.acceptEula,
    offline_identity: fields.offlineIdentity && form.offlineIdentity,
  };
  if (fields.p2p) request.p2p_method = form.p2pMethod;
  return { ok: true, request };
}

/** "8135914" bytes as the dialog says it: 7.8 MB. */
export function megabytes(bytes: number): string {
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

/** Where a recommendation came from, in words. */
export const recommendationSource = (source: string) => (source === "local" ? "本机规则" : source.startsWith("ai") ? "AI 建议" : source);
