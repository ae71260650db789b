// The settings form: text fields as typed, turned into the record the core
// checks. The core answers only the first fault; its message is placed under
// the field it concerns so the user sees where to look.
import type { Settings } from "../api/types";

export type FieldName = keyof Settings;

// Messages of the core's checks, by the field they concern. The address and
// adapter checks have several messages each; they are matched by prefix.
const FIELD_OF_MESSAGE: [string, FieldName][] = [
  ["API 地址", "provider_url"],
  ["请输入不含密码、查询参数的 HTTPS API 地址", "provider_url"],
  ["Windows 直连绑定", "api_interface"],
  ["无法创建 AI 直连客户端", "api_interface"],
  ["内存须为 0（自动）或 512–32768 MB", "memory_mb"],
  ["请选择有效的启动器行为", "launcher_behavior"],
  ["请选择支持的界面语言", "language"],
  ["并行下载数应在 1–32 之间", "download_threads"],
  ["本地玩家名须为", "player_name"],
  ["请填写模型 ID", "model"],
  ["无法读取工作目录", "automation_dir"],
  ["请选择具体项目文件夹", "automation_dir"],
];

/** The field a rejection of `save_settings` belongs to, or null for the form as a whole. */
export function fieldOfMessage(message: string): FieldName | null {
  for (const [prefix, field] of FIELD_OF_MESSAGE) if (message.startsWith(prefix)) return field;
  return null;
}

export type NumberField = "memory_mb" | "download_threads";
export const NUMBER_FIELDS: NumberField[] = ["memory_mb", "download_threads"];

export type FormValues = Omit<Settings, NumberField> & Record<NumberField, string>;

// The core's own range messages: a whole number too long to send is out of
// range, and saying so names the range rather than calling it "not a number".
const RANGE_MESSAGE: Record<NumberField, string> = {
  memory_mb: "内存须为 0（自动）或 512–32768 MB。",
  download_threads: "并行下载数应在 1–32 之间",
};

export function toForm(settings: Settings): FormValues {
  return { ...settings, memory_mb: String(settings.memory_mb), download_threads: String(settings.download_threads) };
}

/**
 * The record to send, or the field whose text is not a whole number. Range
 * checks stay with the core so that its own messages are the ones shown.
 */
export function fromForm(form: FormValues): { settings: Settings } | { field: NumberField; message: string } {
  const numbers = {} as Record<NumberField, number>;
  for (const field of NUMBER_FIELDS) {
    const text = form[field].trim();
    if (/^\d{10,}$/.test(text)) return { field, message: RANGE_MESSAGE[field] };
    if (!/^\d{1,9}$/.test(text)) return { field, message: "请填写一个非负整数。" };
    numbers[field] = Number(text);
  }
  return { settings: { ...form, ...numbers } };
}
