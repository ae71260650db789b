// Texts of the schematic tab: limits, sizes and dates as a builder reads them.
import type { SchematicListLimits } from "../../../api/schematics";
import { formatBytes, lastPlayedText } from "../world_text";

export { formatBytes };

const FORMAT_WORDS: Record<string, string> = {
  schem: "Sponge",
  schematic: "MCEdit",
  litematic: "Litematica",
};

export function formatWord(format: string): string {
  return FORMAT_WORDS[format] ?? format;
}

export function modifiedText(millis: number): string {
  return millis > 0 ? lastPlayedText(millis) : "未知";
}

export function countText(count: number): string {
  return `${count} 个原理图`;
}

export function limitsText(limits: SchematicListLimits): string {
  const megabytes = Math.floor(limits.max_preview_bytes / 1_048_576);
  return `本机预览上限：${megabytes} MB · ${limits.max_faces.toLocaleString("zh-CN")} 个面`;
}

export function dimensionsText(dims: readonly number[]): string {
  return dims.join(" × ");
}

/** The absolute paths typed one per line, blank lines skipped. */
export function pathLines(text: string): string[] {
  return text
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line.length > 0);
}
