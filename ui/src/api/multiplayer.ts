// The multiplayer commands of the core and the shapes of their answers.
import { invoke } from "./channel";

/** One room as the core lists it: hosted ("server", "world") or joined ("join"). */
export interface RoomSession {
  id: string;
  instance: string;
  mode: string;
  network: string;
  code: string;
  address: string;
  directory: string | null;
  status: string;
  error: string | null;
  expires: number;
}

/** The argument of a start: exactly these keys, `p2p_method` only for the peer-to-peer network. */
export interface StartRequest {
  instance: string;
  mode: "world" | "server";
  network: "relay" | "direct" | "p2p" | "terracotta";
  world?: string | null;
  port: number;
  max_players: number;
  memory_mb: number;
  address?: string | null;
  accept_eula: boolean;
  offline_identity: boolean;
  p2p_method?: "auto" | "upnp" | "ipv6";
}

export interface JoinAnswer {
  session: RoomSession;
  address: string;
  added_to_game: boolean;
  note: string;
}

export interface NetworkCheck {
  local_address: string | null;
  relay_url: string;
  relay_ready: boolean;
  relay_latency_ms?: number | null;
  relay_error?: string | null;
  public_reachability?: string;
  note: string;
}

export interface P2pReport {
  local_addresses: string[];
  public_ipv6: string[];
  upnp_available: boolean;
  external_ip: string | null;
  external_ip_public: boolean;
  note: string;
}

export interface ToolStatus {
  supported: boolean;
  version: string;
  archive_bytes: number;
  cached: boolean;
}

export interface ServerStatus {
  address: string;
  host: string;
  port: number;
  title: string;
  description: string;
  version: unknown;
  protocol: unknown;
  online_players: number | null;
  max_players: number | null;
  sample_players: string[];
  status_latency_ms: number;
  note: string;
}

export interface Recommendation {
  available_mb: number;
  cores: number;
  max_players: number;
  memory_mb: number;
  pressure: string;
  reason: string;
  source: string;
  total_mb: number;
}

export interface BridgeStatus {
  ready: boolean;
  running: boolean;
  port: number | null;
  error?: string;
}

/** "multiplayer-peer-progress": a text of a start (its job) or of a join (empty job). */
export interface PeerProgress {
  instance: string;
  job: string;
  message: string;
}

export const multiplayerSessions = () => invoke<RoomSession[]>("multiplayer_sessions");
export const multiplayerStart = (request: StartRequest) => invoke<string>("multiplayer_start", { request });
export const multiplayerStop = (id: string) => invoke<null>("multiplayer_stop", { id });
export const multiplayerJoin = (id: string, code: string) => invoke<JoinAnswer>("multiplayer_join", { id, code });
export const multiplayerCancelJoin = (id: string) => invoke<null>("multiplayer_cancel_join", { id });
export const multiplayerNetwork = (skipRelay: boolean) => invoke<NetworkCheck>("multiplayer_network", { skipRelay });
export const p2pNetwork = () => invoke<P2pReport>("p2p_network");
export const terracottaStatus = () => invoke<ToolStatus>("terracotta_status");
export const serverStatus = (address: string) => invoke<ServerStatus>("minecraft_server_status", { address });
export const gameBridgeStatus = (id: string) => invoke<BridgeStatus>("game_bridge_status", { id });
export const multiplayerRecommend = (id: string, mode: string, latencyMs: number | null) =>
  invoke<Recommendation>("multiplayer_recommend", latencyMs === null ? { id, mode } : { id, mode, latencyMs });

export function isRoomSession(value: unknown): value is RoomSession {
  if (!value || typeof value !== "object") return false;
  const v = value as Record<string, unknown>;
  return typeof v.id === "string" && typeof v.instance === "string" && typeof v.status === "string";
}

export function isPeerProgress(value: unknown): value is PeerProgress {
  if (!value || typeof value !== "object") return false;
  const v = value as Record<string, unknown>;
  return typeof v.instance === "string" && typeof v.job === "string" && typeof v.message === "string";
}
