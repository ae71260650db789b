import { describe, expect, it } from "vitest";

import { errorsFor, installBlocker, parseMemory, suggestedName } from "./instance_forms";
import { languageChoice, languageValue, optionsFieldOf, withAgent, withoutAgent } from "./launch_options_form";
import type { LaunchOptions } from "../../api/instances";

describe("the core's refusals land under their field", () => {
  it.each([
    ["名称须为 1–60 个字符。", "name"],
    ["内存须为 0（自动）或 512–32768 MB。", "memory"],
    ["请选择含 versions 文件夹的 .minecraft 目录。", "path"],
    ["这个版本已在实例列表中。", "version"],
    ["当前离线。只可启动或管理已有实例；连接网络后重试。", "form"],
  ])("%s", (message, field) => expect(errorsFor(message)).toEqual({ [field]: message }));

  it.each([
    ["所选 Java 已不存在，请重新选择。", "java_path"],
    ["请填写 MC 服务器地址，例如 play.example.net:25565", "server_address"],
    ["服务器端口须在 1–65535 之间。", "server_address"],
    ["签名最多 10 个字，不能包含控制字符。", "signature"],
    ["只能使用已导入的 Java Agent", "agents"],
    ["Agent 参数过长或含无效字符", "agents"],
    ["启动选项格式错误", null],
  ])("launch options: %s", (message, field) => expect(optionsFieldOf(message)).toBe(field));
});

describe("memory as typed", () => {
  it.each([
    ["4096", { value: 4096 }],
    [" 0 ", { value: 0 }],
    ["100", { value: 100 }],
    ["99999999999", { message: "内存须为 0（自动）或 512–32768 MB。" }],
    ["4g", { message: "请填写一个非负整数（0 表示自动）。" }],
    ["", { message: "请填写一个非负整数（0 表示自动）。" }],
  ])("%j", (text, expected) => expect(parseMemory(text)).toEqual(expected));
});

describe("the new-instance form", () => {
  it("suggests a name from version and loader, and waits for a version", () => {
    expect(suggestedName("1.20.1", "fabric")).toBe("1.20.1 Fabric");
    expect(suggestedName("1.20.1", "vanilla")).toBe("1.20.1");
    expect(suggestedName("", "fabric")).toBe("");
    expect(installBlocker({ name: "x", version: "", loader: "fabric" })).toBe("请选择一个游戏版本。");
    expect(installBlocker({ name: "x", version: "1.20.1", loader: "liteloader" })).toBe("请选择加载器。");
    // An empty name is the core's to refuse, with its own message.
    expect(installBlocker({ name: "", version: "1.20.1", loader: "neoforge" })).toBeNull();
  });
});

describe("launch options form", () => {
  const options: LaunchOptions = {
    signature: "Quendari",
    window_mode: "default",
    auto_language: null,
    agents: [
      { name: "a.jar", file: "1.jar", enabled: false, args: "" },
      { name: "b.jar", file: "2.jar", enabled: true, args: "x" },
    ],
    auto_join: false,
    server_address: "",
    java_path: "",
    garbage_collector: "auto",
  };
  it("changes one agent and leaves the record otherwise as stored", () => {
    const changed = withAgent(options, 0, { enabled: true, args: "debug" });
    expect(changed.agents[0]).toEqual({ name: "a.jar", file: "1.jar", enabled: true, args: "debug" });
    expect(changed.agents[1]).toBe(options.agents[1]);
    expect(withoutAgent(options, 0).agents.map((a) => a.file)).toEqual(["2.jar"]);
    expect(options.agents[0].enabled).toBe(false);
  });
  it.each([
    [null, "follow"],
    [true, "on"],
    [false, "off"],
  ] as const)("language %s", (value, choice) => {
    expect(languageChoice(value)).toBe(choice);
    expect(languageValue(choice)).toBe(value);
  });
});
