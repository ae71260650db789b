// The states of a play button and of the run tab's badge.

export const NO_ACCOUNT_MESSAGE = "请先在「玩家账号」中添加并选择一个账号。";

export type LaunchAction =
  | { state: "idle" }
  | { state: "launching" }
  | { state: "stopping" }
  | { state: "needs-account" }
  | { state: "failed"; message: string };

export function launchRefusal(message: string): LaunchAction {
  return message === NO_ACCOUNT_MESSAGE ? { state: "needs-account" } : { state: "failed", message };
}

export type RunState = "idle" | "starting" | "running" | "stopped";

export const RUN_STATE_LABELS: Record<RunState, string> = {
  idle: "未运行",
  starting: "正在启动",
  running: "运行中",
  stopped: "已停止",
};

export const RUN_STATE_BADGES: Record<RunState, string> = {
  idle: "badge-muted",
  starting: "badge-accent",
  running: "badge-normal",
  stopped: "badge-muted",
};

/** The one state a badge shows: starting while the launch is answered, stopped once a game of this visit ended. */
export function runState(running: boolean, action: LaunchAction, ended: boolean): RunState {
  if (running) return "running";
  if (action.state === "launching") return "starting";
  return ended ? "stopped" : "idle";
}
