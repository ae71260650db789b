import { describe, expect, it } from "vitest";

import type { PlanAction } from "../../api/assistant";
import { actionDetails, fullPath, instanceTarget, stepLabels, themePreview } from "./plan_rows";

const listed = [
  { id: "a1", name: "生存服" },
  { id: "b2", name: "创造测试" },
];

describe("the step labels of an action", () => {
  it.each([
    ["install", ["下载并校验游戏文件", "准备兼容的 Java", "创建并保存实例"]],
    ["import_external", ["检查来源实例", "复制并导入实例", "刷新实例列表"]],
    ["rename", ["重命名实例"]],
    ["write_file", ["备份并写入文件"]],
    ["scan_external", ["只读扫描来源实例"]],
    ["open_multiplayer", ["打开联机设置向导"]],
    ["something_new", ["something_new"]],
  ])("%s", (kind, labels) => {
    expect(stepLabels(kind)).toEqual(labels);
  });
});

describe("the instance an action touches", () => {
  it.each<[PlanAction, ReturnType<typeof instanceTarget>]>([
    [{ kind: "rename", instance_id: "a1", name: "x" }, { kind: "named", text: "生存服" }],
    [{ kind: "launch", instance_id: "new" }, { kind: "new", text: "本计划安装的新实例" }],
    [{ kind: "install_content", instance_id: "new", content_kind: "mods", name: "sodium" }, { kind: "new", text: "本计划安装的新实例" }],
    [{ kind: "memory", instance_id: "selected", memory_mb: 0 }, { kind: "selected" }],
    // An identifier the list no longer has is still shown, not hidden.
    [{ kind: "launch", instance_id: "gone" }, { kind: "named", text: "gone" }],
    [{ kind: "open_multiplayer" }, { kind: "none" }],
    // Kinds that name no instance keep their field to themselves.
    [{ kind: "write_file", instance_id: "a1", path: "x" }, { kind: "none" }],
  ])("%j", (action, target) => {
    expect(instanceTarget(action, listed)).toEqual(target);
  });
});

describe("what an action changes", () => {
  it.each<[string, PlanAction, string | null, [string, string][]]>([
    ["an install", { kind: "install", name: "新世界", version: "latest", loader: "fabric" }, null, [["名称", "新世界"], ["版本", "最新正式版"], ["加载器", "Fabric"]]],
    ["an install without a loader", { kind: "install", name: "纯净", version: "1.20.1" }, null, [["名称", "纯净"], ["版本", "1.20.1"], ["加载器", "原版"]]],
    ["a rename", { kind: "rename", instance_id: "a1", name: "空岛" }, "生存服", [["新名称", "生存服 → 空岛"]]],
    ["a rename already done", { kind: "rename", instance_id: "a1", name: "空岛" }, "空岛", [["新名称", "空岛"]]],
    ["automatic memory", { kind: "memory", instance_id: "a1", memory_mb: 0 }, null, [["内存", "自动"]]],
    ["fixed memory", { kind: "memory", instance_id: "a1", memory_mb: 4096 }, null, [["内存", "4096 MB"]]],
    [
      "content",
      { kind: "install_content", instance_id: "a1", content_kind: "shaders", name: "complementary", project: "HVnmMxH1" },
      null,
      [["类型", "光影"], ["搜索词", "complementary"], ["项目", "HVnmMxH1"]],
    ],
    ["a file", { kind: "write_file", path: "notes/计划.txt", content: "x" }, null, [["文件", "/data/app.tolvaren.launcher/notes/计划.txt"]]],
    ["a built-in theme", { kind: "theme", name: "deep" }, null, [["主题", "深海（deep）"]]],
    ["a theme of the library", { kind: "theme", name: "ai-1234" }, null, [["主题", "ai-1234"]]],
    ["a world", { kind: "backup_world", instance_id: "a1", path: "New World" }, null, [["世界", "New World"]]],
    ["an import", { kind: "import_external", path: "/home/p/.minecraft", version: "1.20.1", name: "旧存档" }, null, [["来源文件夹", "/home/p/.minecraft"], ["版本", "1.20.1"], ["名称", "旧存档"]]],
    ["a scan", { kind: "scan_external", path: "/home/p/.minecraft" }, null, [["来源文件夹", "/home/p/.minecraft"]]],
    ["a page", { kind: "open_cloud" }, null, []],
  ])("%s", (_, action, current, details) => {
    expect(actionDetails(action, "/data/app.tolvaren.launcher/", current).map((d) => [d.label, d.value])).toEqual(details);
  });

  it("joins the data folder and a relative path with one slash", () => {
    expect(fullPath("/d/", "/a/b")).toBe("/d/a/b");
    expect(fullPath("", "a")).toBe("a");
  });

  it("shows a theme's own name and colours, and skips what is no colour", () => {
    const content = JSON.stringify({ id: "ai-x", name: "夜<b>色</b>", colors: { background: "#101010", text: "#fafafa", accent: "red" } });
    expect(themePreview({ kind: "theme", content })).toEqual({
      name: "夜<b>色</b>",
      colors: [
        { key: "background", value: "#101010" },
        { key: "text", value: "#fafafa" },
      ],
    });
    expect(themePreview({ kind: "theme", content: "{not json" })?.colors).toEqual([]);
    expect(themePreview({ kind: "theme", name: "ore" })).toBeNull();
  });
});
