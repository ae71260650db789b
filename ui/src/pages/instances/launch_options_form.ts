// The launch options of an instance as the form edits them: the record of the
// core, unchanged apart from what the user touched, and the core's refusals
// placed under their field.
import type { LaunchOptions } from "../../api/instances";

export type OptionsField = "java_path" | "server_address" | "signature" | "garbage_collector" | "window_mode" | "agents";

const FIELD_OF_MESSAGE: [string, OptionsField][] = [
  ["请选择 Java", "java_path"],
  ["所选 Java", "java_path"],
  ["Java ", "java_path"],
  ["请填写 MC 服务器地址", "server_address"],
  ["服务器", "server_address"],
  ["签名最多", "signature"],
  ["请选择有效的垃圾回收器", "garbage_collector"],
  ["请选择有效的游戏窗口模式", "window_mode"],
  ["Agent", "agents"],
  ["只能使用已导入的 Java Agent", "agents"],
  ["最多附加", "agents"],
];

export function optionsFieldOf(message: string): OptionsField | null {
  for (const [prefix, field] of FIELD_OF_MESSAGE) if (message.startsWith(prefix)) return field;
  return null;
}

export const WINDOW_MODES: [string, string][] = [
  ["default", "默认窗口"],
  ["maximized", "最大化"],
  ["fullscreen", "全屏"],
];

export const GAME_LANGUAGE: [string, string][] = [
  ["follow", "跟随启动器设置"],
  ["on", "按系统语言设置"],
  ["off", "不设置"],
];

export const COLLECTORS: [string, string][] = [
  ["auto", "自动"],
  ["default", "Java 默认"],
  ["g1", "G1"],
  ["zgc", "ZGC"],
];

export function withAgent(options: LaunchOptions, index: number, change: Partial<LaunchOptions["agents"][number]>): LaunchOptions {
  return { ...options, agents: options.agents.map((agent, i) => (i === index ? { ...agent, ...change } : agent)) };
}

export function withoutAgent(options: LaunchOptions, index: number): LaunchOptions {
  return { ...options, agents: options.agents.filter((_, i) => i !== index) };
}

/** auto_language as the three-way choice of the form. */
export function languageChoice(value: boolean | null): "follow" | "on" | "off" {
  return value === null ? "follow" : value ? "on" : "off";
}

export function languageValue(choice: string): boolean | null {
  return choice === "on" ? true : choice === "off" ? false : null;
}
