// Form state of the instance dialogs and settings: texts as typed, turned
// into the values the core checks, and the core's refusals placed under the
// field they concern.

export const LOADERS: [string, string][] = [
  ["vanilla", "原版"],
  ["fabric", "Fabric"],
  ["quilt", "Quilt"],
  ["forge", "Forge"],
  ["neoforge", "NeoForge"],
];

export const NAME_MESSAGE = "名称须为 1–60 个字符。";
export const MEMORY_MESSAGE = "内存须为 0（自动）或 512–32768 MB。";

export type InstanceField = "name" | "memory" | "version" | "path";

// The core's messages by the field they concern; matched by prefix.
const FIELD_OF_MESSAGE: [string, InstanceField][] = [
  ["名称须为", "name"],
  ["内存须为", "memory"],
  ["请选择含 versions 文件夹", "path"],
  ["无法读取文件夹", "path"],
  ["这个版本已在实例列表中", "version"],
];

/** The field a refusal belongs to, or null for the form as a whole. */
export function fieldOfMessage(message: string): InstanceField | null {
  for (const [prefix, field] of FIELD_OF_MESSAGE) if (message.startsWith(prefix)) return field;
  return null;
}

export type FieldErrors = Partial<Record<InstanceField | "form", string>>;

export function errorsFor(message: string): FieldErrors {
  return { [fieldOfMessage(message) ?? "form"]: message };
}

/**
 * Memory in MB as typed, or the message when it is no whole number. The range
 * stays with the core; a number too long to send is out of its range anyway.
 */
export function parseMemory(text: string): { value: number } | { message: string } {
  const trimmed = text.trim();
  if (/^\d{10,}$/.test(trimmed)) return { message: MEMORY_MESSAGE };
  if (!/^\d{1,9}$/.test(trimmed)) return { message: "请填写一个非负整数（0 表示自动）。" };
  return { value: Number(trimmed) };
}

export interface NewInstanceForm {
  name: string;
  version: string;
  loader: string;
}

/** A name to start from: the version and the loader, as a user would name it. */
export function suggestedName(version: string, loader: string): string {
  if (!version) return "";
  const label = LOADERS.find(([key]) => key === loader)?.[1] ?? "";
  return loader === "vanilla" ? version : `${version} ${label}`;
}

/** What keeps the install button off; the name itself is the core's to judge. */
export function installBlocker(form: NewInstanceForm): string | null {
  if (!form.version) return "请选择一个游戏版本。";
  if (!LOADERS.some(([key]) => key === form.loader)) return "请选择加载器。";
  return null;
}
