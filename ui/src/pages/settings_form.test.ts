import { describe, expect, it } from "vitest";

import type { Settings } from "../api/types";
import { fieldOfMessage, fromForm, toForm } from "./settings_form";

const settings: Settings = {
  provider_url: "https://ai.example",
  model: "gpt-5.6-sol",
  java_path: "",
  memory_mb: 0,
  player_name: "Steve_1",
  microsoft_client_id: "",
  minimize_on_launch: true,
  launcher_behavior: "minimize",
  automation_dir: "",
  api_interface: "",
  backup_url: "https://b.example/tolvaren/backup/backup.php",
  relay_url: "wss://r.example/realy",
  download_threads: 16,
  auto_language: true,
  notifications: true,
  auto_safe_ai: true,
  language: "auto",
};

describe("fieldOfMessage", () => {
  it.each([
    ["并行下载数应在 1–32 之间", "download_threads"],
    ["内存须为 0（自动）或 512–32768 MB。", "memory_mb"],
    ["API 地址必须使用 HTTPS。", "provider_url"],
    ["API 地址格式不正确", "provider_url"],
    ["请输入不含密码、查询参数的 HTTPS API 地址。", "provider_url"],
    ["Windows 直连绑定请填写物理网卡的本机 IP 地址。", "api_interface"],
    ["请选择有效的启动器行为", "launcher_behavior"],
    ["请选择支持的界面语言。", "language"],
    ["本地玩家名须为 3–16 位字母、数字或下划线。", "player_name"],
    ["请填写模型 ID。", "model"],
    ["无法读取工作目录，请重新选择。", "automation_dir"],
    ["请选择具体项目文件夹，不要选择磁盘根目录或整个用户目录。", "automation_dir"],
  ])("places %s under %s", (message, field) => {
    expect(fieldOfMessage(message)).toBe(field);
  });

  it("leaves other messages to the whole form", () => {
    expect(fieldOfMessage("配置锁定失败")).toBeNull();
    expect(fieldOfMessage("")).toBeNull();
  });
});

describe("form values", () => {
  it("round-trips the record", () => {
    expect(fromForm(toForm(settings))).toEqual({ settings });
  });

  it("sends out-of-range whole numbers for the core to judge", () => {
    const result = fromForm({ ...toForm(settings), download_threads: " 0 " });
    expect(result).toEqual({ settings: { ...settings, download_threads: 0 } });
  });

  it.each(["", "abc", "-1", "1.5"])("refuses %j as a number", (text) => {
    expect(fromForm({ ...toForm(settings), memory_mb: text })).toEqual({ field: "memory_mb", message: "请填写一个非负整数。" });
  });

  it.each([
    ["memory_mb", "9999999999", "内存须为 0（自动）或 512–32768 MB。"],
    ["download_threads", " 00000000064 ", "并行下载数应在 1–32 之间"],
  ] as const)("names the range of %s for a whole number too long to send (%j)", (field, text, message) => {
    expect(fromForm({ ...toForm(settings), [field]: text })).toEqual({ field, message });
  });
});
