// What each row of a plan card says: the step labels the job will report for
// the action, and what the action touches, in words a player can check
// before confirming.
import type { PlanAction } from "../../api/assistant";
import { BUILTIN_THEMES, COLOR_KEYS } from "../../themes/theme_model";

// The same labels the plan's job reports, so a row and its progress match.
export const STEP_LABELS: Record<string, readonly string[]> = {
  install: ["下载并校验游戏文件", "准备兼容的 Java", "创建并保存实例"],
  import_external: ["检查来源实例", "复制并导入实例", "刷新实例列表"],
  install_content: ["从 Modrinth 搜索并安装内容"],
  theme: ["保存并应用主题"],
  launch: ["启动游戏进程"],
  memory: ["调整实例内存"],
  rename: ["重命名实例"],
  archive: ["移出实例列表"],
  open_folder: ["打开实例目录"],
  open_cloud: ["打开云存档"],
  write_file: ["备份并写入文件"],
  backup_world: ["压缩、加密并上传存档"],
  scan_external: ["只读扫描来源实例"],
  diagnose_mods: ["读取模组清单与崩溃日志"],
  open_multiplayer: ["打开联机设置向导"],
};

/** The job-step labels of one action; a kind the page does not know stands for one step under its own name. */
export function stepLabels(kind: string): readonly string[] {
  return STEP_LABELS[kind] ?? [kind];
}

const NEW_INSTANCE_TEXT = "本计划安装的新实例";

// Kinds whose action works on one instance (open_multiplayer may name none).
const INSTANCE_KINDS = new Set(["launch", "rename", "memory", "archive", "open_folder", "backup_world", "diagnose_mods", "install_content", "open_multiplayer"]);

export type InstanceTarget = { kind: "none" } | { kind: "named" | "new"; text: string } | { kind: "selected" };

/**
 * The instance an action names, in words: by its name when the list has it,
 * else by its identifier; the one an install of this plan makes; or none yet
 * (the player picks it).
 */
export function instanceTarget(action: PlanAction, instances: readonly { id: string; name: string }[]): InstanceTarget {
  const ref = action.instance_id;
  if (!INSTANCE_KINDS.has(action.kind) || ref === undefined || ref === "") return { kind: "none" };
  if (ref === "new") return { kind: "new", text: NEW_INSTANCE_TEXT };
  if (ref === "selected") return { kind: "selected" };
  return { kind: "named", text: instances.find((item) => item.id === ref)?.name ?? ref };
}

export interface Detail {
  label: string;
  value: string;
}

const LOADERS: Record<string, string> = { vanilla: "原版", fabric: "Fabric", quilt: "Quilt", forge: "Forge", neoforge: "NeoForge" };
const CONTENT_KINDS: Record<string, string> = { mods: "模组", shaders: "光影", resources: "资源包" };

const present = (value: string | undefined): value is string => value !== undefined && value !== "";

/** The data folder joined with a relative path, as the core writes under it. */
export function fullPath(dataDir: string, relative: string): string {
  if (dataDir === "") return relative;
  return `${dataDir.replace(/\/+$/, "")}/${relative.replace(/^\/+/, "")}`;
}

/**
 * The plain facts of one action besides its instance. `currentName` is the
 * instance's present name, for a rename.
 */
export function actionDetails(action: PlanAction, dataDir: string, currentName: string | null): Detail[] {
  const details: Detail[] = [];
  const add = (label: string, value: string | undefined) => {
    if (present(value)) details.push({ label, value });
  };
  switch (action.kind) {
    case "install":
      add("名称", action.name);
      add("版本", action.version === "latest" ? "最新正式版" : action.version);
      add("加载器", LOADERS[action.loader ?? "vanilla"] ?? action.loader);
      break;
    case "install_content":
      add("类型", CONTENT_KINDS[action.content_kind ?? ""] ?? action.content_kind);
      add("搜索词", action.name);
      add("项目", action.project);
      break;
    case "rename":
      // Once renamed, the old name is gone from the list.
      add("新名称", currentName !== null && currentName !== "" && currentName !== action.name ? `${currentName} → ${action.name ?? ""}` : action.name);
      break;
    case "memory":
      if (action.memory_mb !== undefined) add("内存", action.memory_mb === 0 ? "自动" : `${action.memory_mb} MB`);
      break;
    case "write_file":
      add("文件", present(action.path) ? fullPath(dataDir, action.path) : undefined);
      break;
    case "theme":
      if (!present(action.content) && present(action.name)) {
        const builtin = BUILTIN_THEMES.find((theme) => theme.id === action.name);
        add("主题", builtin ? `${builtin.name}（${action.name}）` : action.name);
      }
      break;
    case "backup_world":
      add("世界", action.path);
      break;
    case "scan_external":
    case "import_external":
      add("来源文件夹", action.path);
      add("版本", action.version);
      add("名称", action.name);
      break;
  }
  return details;
}

export interface ThemePreview {
  name: string;
  colors: { key: string; value: string }[];
}

/** A theme action's own theme: its name and colours, or null when it only names one. */
export function themePreview(action: PlanAction): ThemePreview | null {
  if (action.kind !== "theme" || !present(action.content)) return null;
  let theme: unknown;
  try {
    theme = JSON.parse(action.content);
  } catch {
    return { name: "（无法读取的主题）", colors: [] };
  }
  if (!theme || typeof theme !== "object") return { name: "（无法读取的主题）", colors: [] };
  const record = theme as Record<string, unknown>;
  const colorsOf = (record.colors && typeof record.colors === "object" ? record.colors : {}) as Record<string, unknown>;
  const colors = COLOR_KEYS.filter((key) => typeof colorsOf[key] === "string" && /^#[0-9a-fA-F]{6}$/.test(colorsOf[key] as string)).map((key) => ({
    key,
    value: colorsOf[key] as string,
  }));
  const name = typeof record.name === "string" ? record.name : typeof record.id === "string" ? record.id : "";
  return { name, colors };
}
