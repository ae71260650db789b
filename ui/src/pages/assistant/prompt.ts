// The question box's limits, counted as the core counts them: characters
// (Unicode scalar values), not UTF-16 units.
export const MAX_PROMPT_CHARS = 4000;

export function promptLength(text: string): number {
  return Array.from(text).length;
}

/** The core's own words for a question it would refuse, or null. */
export function promptProblem(text: string): string | null {
  if (text.trim() === "" || promptLength(text) > MAX_PROMPT_CHARS) return "请输入 1–4000 个字符。";
  return null;
}
