import { describe, expect, it } from "vitest";

import type { LocalMod } from "../../api/content";
import type { JobProgress } from "../../api/types";
import { addedDependencies, canInstall, installReducer, NO_INSTALLS, type Installs } from "./catalog_install";

const RESOLVE = "查找兼容版本和必要依赖";
const INSTALL = "下载、校验并安装内容";

function event(id: string, over: Partial<JobProgress> = {}): JobProgress {
  return { id, label: RESOLVE, current: 0, total: 1, done: false, error: null, steps: [], ...over };
}

function local(file: string, project: string | null, names: string[] = []): LocalMod {
  return { file, ids: [], names, enabled: true, version: "", project_id: project, version_id: null, sha1: "", stamp: "", update: null, icon_url: null };
}

const run = (actions: Parameters<typeof installReducer>[1][], from: Installs = NO_INSTALLS) => actions.reduce(installReducer, from);

describe("an install's states", () => {
  it("follows its job from the steps to the core's success text", () => {
    let s = run([{ type: "start", project: "MM" }]);
    expect(s.rows.MM).toEqual({ state: "starting" });
    expect(canInstall(s.rows.MM)).toBe(false);
    s = run([{ type: "job", project: "MM", job: "j1" }], s);
    expect(s.rows.MM).toEqual({ state: "running", job: "j1", label: null });
    s = run([{ type: "progress", event: event("j1", { label: INSTALL }) }], s);
    expect(s.rows.MM).toEqual({ state: "running", job: "j1", label: INSTALL });
    s = run([{ type: "progress", event: event("j1", { done: true, current: 1, label: "已安装 2 个模组文件（含缺失的必要依赖）。" }) }], s);
    expect(s.rows.MM).toEqual({ state: "installed", job: "j1", message: "已安装 2 个模组文件（含缺失的必要依赖）。", added: null });
    s = run([{ type: "added", project: "MM", added: ["Fabric API"] }], s);
    expect(s.rows.MM).toMatchObject({ state: "installed", added: ["Fabric API"] });
    expect(canInstall(s.rows.MM)).toBe(false);
  });

  it("shows the job's refusal, and the command's own, and offers the install again", () => {
    const conflict = "模组声明了与当前搭配不兼容的依赖，未安装。请先检查实例中的冲突模组。";
    let s = run([
      { type: "start", project: "SR" },
      { type: "job", project: "SR", job: "j2" },
      { type: "progress", event: event("j2", { done: true, label: "内容安装未完成", error: conflict }) },
    ]);
    expect(s.rows.SR).toEqual({ state: "failed", message: conflict });
    expect(canInstall(s.rows.SR)).toBe(true);
    s = run([
      { type: "start", project: "SR" },
      { type: "refused", project: "SR", message: "请先在游戏中保存并退出，再安装模组。" },
    ], s);
    expect(s.rows.SR).toEqual({ state: "failed", message: "请先在游戏中保存并退出，再安装模组。" });
  });

  it("keeps the events that arrive before the job's identifier", () => {
    let s = run([
      { type: "start", project: "MM" },
      { type: "progress", event: event("j3") },
      { type: "progress", event: event("j3", { done: true, label: "此模组已经安装。" }) },
    ]);
    expect(s.rows.MM).toEqual({ state: "starting" });
    s = run([{ type: "job", project: "MM", job: "j3" }], s);
    expect(s.rows.MM).toEqual({ state: "installed", job: "j3", message: "此模组已经安装。", added: null });
    expect(s.early).toEqual({});
  });

  it("ignores jobs of others while nothing of its own is starting", () => {
    const s = run([
      { type: "start", project: "MM" },
      { type: "job", project: "MM", job: "j4" },
      { type: "progress", event: event("other", { label: "下载游戏文件" }) },
    ]);
    expect(s.rows.MM).toEqual({ state: "running", job: "j4", label: null });
    expect(s.early).toEqual({});
  });

  it("adds nothing to a row that has not ended well", () => {
    const s = run([
      { type: "start", project: "MM" },
      { type: "added", project: "MM", added: ["x"] },
    ]);
    expect(s.rows.MM).toEqual({ state: "starting" });
  });
});

describe("addedDependencies", () => {
  it("names the new files of other projects", () => {
    const before = [local("sodium.jar", "AANobbMI")];
    const after = [local("fabric-api-0.92.2.jar", "P7dR8mSH", ["Fabric API"]), local("modmenu-7.2.2.jar", "mOgUt4GM", ["Mod Menu"]), local("sodium.jar", "AANobbMI")];
    expect(addedDependencies(before, after, "mOgUt4GM")).toEqual(["Fabric API"]);
    expect(addedDependencies(after, after, "mOgUt4GM")).toEqual([]);
  });
});
