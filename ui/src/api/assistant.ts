// The assistant's commands and events, and the shapes of their answers.
import { invoke } from "./channel";

/** One step of a plan as the AI proposed it; absent fields are left out. */
export interface PlanAction {
  kind: string;
  read_paths?: string[];
  instance_id?: string;
  name?: string;
  version?: string;
  loader?: string;
  memory_mb?: number;
  path?: string;
  content?: string;
  runtime?: string;
  code?: string;
  elevated?: boolean;
  content_kind?: string;
  project?: string;
}

export interface AssistantPlan {
  id: string;
  message: string;
  actions: PlanAction[];
  created_at: number;
  workspace: string;
  needs_instance: boolean;
  auto_execute: boolean;
  request: string;
  continuation: number;
}

/** An earlier turn sent with a question. */
export interface ChatTurn {
  role: "user" | "assistant";
  content: string;
}

export interface PermissionStatus {
  elevated: boolean;
  full_disk_access: string;
  note: string;
  platform: string;
}

export interface FolderEntry {
  directory: boolean;
  name: string;
}

export interface FolderListing {
  entries: FolderEntry[];
  folder: string;
}

/** What one action did, as the follow-up's failure reports it. */
export interface Receipt {
  action: string;
  instance: string;
  ok: boolean;
  output: string;
}

export interface FeedbackError {
  error: string;
  id: string;
  receipts: Receipt[];
}

export const askAssistant = (prompt: string, requestId: string, history: ChatTurn[]) =>
  invoke<AssistantPlan>("ask_assistant", { prompt, requestId, history });
/** Answers the plan's identifier, which is also its job's. */
export const executePlan = (id: string, automatic: boolean) => invoke<string>("execute_plan", { id, automatic });
export const discardPlan = (id: string) => invoke<null>("discard_plan", { id });
export const selectPlanInstance = (id: string, instanceId: string) => invoke<AssistantPlan>("select_plan_instance", { id, instanceId });
export const permissionStatus = () => invoke<PermissionStatus>("permission_status");
export const automationTree = () => invoke<FolderListing>("automation_tree");
export const installJava = () => invoke<string>("install_java");

export function isPlan(value: unknown): value is AssistantPlan {
  if (!value || typeof value !== "object") return false;
  const v = value as Record<string, unknown>;
  return typeof v.id === "string" && typeof v.message === "string" && Array.isArray(v.actions);
}

export function isFeedbackError(value: unknown): value is FeedbackError {
  if (!value || typeof value !== "object") return false;
  const v = value as Record<string, unknown>;
  return typeof v.id === "string" && typeof v.error === "string";
}
