// The game-rule editor's state: the values shown, what changed, and which
// fields a refusal of the core is about.
import type { RuleEntry } from "../../api/worlds";

export type RuleValues = Record<string, string>;

const INT_MIN = -2147483648;
const INT_MAX = 2147483647;

export function initialValues(rules: RuleEntry[]): RuleValues {
  const values: RuleValues = {};
  for (const rule of rules) values[rule.key] = rule.value;
  return values;
}

/** Only the rules whose text differs from the save's: the one batch the core writes at once. */
export function changedRules(rules: RuleEntry[], values: RuleValues): RuleValues {
  const changes: RuleValues = {};
  for (const rule of rules) {
    const value = values[rule.key];
    if (value !== undefined && value !== rule.value) changes[rule.key] = value;
  }
  return changes;
}

/** A whole number that a 32-bit rule can hold, written as the core accepts it. */
export function isWholeNumber(text: string): boolean {
  if (!/^[+-]?[0-9]+$/.test(text)) return false;
  const value = Number(text);
  return value >= INT_MIN && value <= INT_MAX;
}

/**
 * The changed fields a refusal speaks of. The core answers one message for
 * the whole batch; a value message belongs to every changed field of that
 * kind whose text it would refuse. Other refusals concern the whole save.
 */
export function refusedFields(message: string, rules: RuleEntry[], changes: RuleValues): string[] {
  const kindOf = new Map(rules.map((rule) => [rule.key, rule.kind]));
  const keys = Object.keys(changes);
  if (message === "游戏规则数值应为整数")
    return keys.filter((key) => kindOf.get(key) === "number" && !isWholeNumber(changes[key]));
  if (message === "布尔规则只能为 true 或 false")
    return keys.filter((key) => kindOf.get(key) === "bool" && changes[key] !== "true" && changes[key] !== "false");
  return [];
}
