// Contrast as the core checks it: relative luminance with the 0.04045
// threshold, and 4.5:1 for both text colours on the three grounds and for the
// button text on the accent.
import type { ColorKey, ThemeColors } from "./theme_model";

export const MIN_CONTRAST = 4.5;
const COLOR = /^#[0-9a-fA-F]{6}$/;

export function isColor(text: string): boolean {
  return COLOR.test(text);
}

function channel(hex: string): number {
  const c = parseInt(hex, 16) / 255;
  return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

export function relativeLuminance(color: string): number {
  return 0.2126 * channel(color.slice(1, 3)) + 0.7152 * channel(color.slice(3, 5)) + 0.0722 * channel(color.slice(5, 7));
}

export function contrastRatio(a: string, b: string): number {
  const la = relativeLuminance(a);
  const lb = relativeLuminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

const LABELS: Record<ColorKey, string> = {
  background: "页面背景",
  surface: "卡片",
  sidebar: "侧栏",
  text: "正文",
  muted: "次要文字",
  accent: "按钮",
  onAccent: "按钮文字",
  border: "边框",
};

export function colorLabel(key: ColorKey): string {
  return LABELS[key];
}

export interface ContrastHint {
  ink: ColorKey;
  ground: ColorKey;
  ratio: number;
}

/** Every pair below 4.5:1, in the order the core checks them; nothing for a colour that is not #RRGGBB. */
export function contrastHints(colors: ThemeColors): ContrastHint[] {
  const pairs: [ColorKey, ColorKey][] = [];
  for (const ground of ["background", "surface", "sidebar"] as const)
    for (const ink of ["text", "muted"] as const) pairs.push([ink, ground]);
  pairs.push(["onAccent", "accent"]);
  const hints: ContrastHint[] = [];
  for (const [ink, ground] of pairs) {
    if (!isColor(colors[ink]) || !isColor(colors[ground])) continue;
    const ratio = contrastRatio(colors[ink], colors[ground]);
    if (ratio < MIN_CONTRAST) hints.push({ ink, ground, ratio });
  }
  return hints;
}

/** "正文在页面背景上只有 4.48:1": rounded, but a failing 4.499 never reads as 4.50. */
export function hintText(hint: ContrastHint): string {
  const shown = Math.min(Math.round(hint.ratio * 100) / 100, 4.49);
  return `${LABELS[hint.ink]}在${LABELS[hint.ground]}上只有 ${shown.toFixed(2)}:1，至少需要 4.5:1`;
}
