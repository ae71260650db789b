// The drop layer's cards as data: one card per dropped path, from "checking"
// through the core's answer to an install, the JAR selection with its one
// target instance, and which tokens may be discarded.
import type { DropInspection, DropTarget } from "../../api/import";

export const MAX_JARS = 30;

/** The window event that tells an open instance page its mods changed. */
export const CONTENT_CHANGED_EVENT = "quendari-content-changed";

export type CardPhase =
  | { phase: "checking" }
  | { phase: "refused"; message: string }
  | { phase: "ready"; inspection: DropInspection }
  | { phase: "installing"; inspection: DropInspection; jobId: string | null }
  | { phase: "done"; inspection: DropInspection; note: string }
  | { phase: "failed"; inspection: DropInspection; message: string };

export type DropCard = { key: number; path: string; name: string } & CardPhase;

export interface DropBoard {
  cards: DropCard[];
  nextKey: number;
  /** Keys of the JAR cards chosen for one install. */
  selected: number[];
  target: string | null;
  /** The user confirmed the selected unknown JARs. */
  allowUnknown: boolean;
  /** A text shown once, above the cards (a refused drop, say). */
  notice: string | null;
}

export const EMPTY_BOARD: DropBoard = { cards: [], nextKey: 1, selected: [], target: null, allowUnknown: false, notice: null };

/** The last component of a path as the user sees it. */
export function fileName(path: string): string {
  const parts = path.split(/[\\/]/).filter((part) => part !== "");
  return parts.length > 0 ? parts[parts.length - 1] : path;
}

/** One "checking" card per path; answers the board and the keys given. */
export function addChecking(board: DropBoard, paths: string[]): { board: DropBoard; keys: number[] } {
  const keys = paths.map((_, index) => board.nextKey + index);
  const cards: DropCard[] = paths.map((path, index) => ({ key: keys[index], path, name: fileName(path), phase: "checking" }));
  return { board: { ...board, cards: [...board.cards, ...cards], nextKey: board.nextKey + paths.length }, keys };
}

function replaceCard(board: DropBoard, key: number, phase: CardPhase): DropBoard {
  return { ...board, cards: board.cards.map((card) => (card.key === key ? { key, path: card.path, name: card.name, ...phase } : card)) };
}

/** The core's answer for a checking card: ready with its inspection, or refused with its text. */
export function inspected(board: DropBoard, key: number, answer: { ok: true; value: DropInspection } | { ok: false; message: string }): DropBoard {
  if (!board.cards.some((card) => card.key === key && card.phase === "checking")) return board;
  return replaceCard(board, key, answer.ok ? { phase: "ready", inspection: answer.value } : { phase: "refused", message: answer.message });
}

export function inspectionOf(card: DropCard): DropInspection | null {
  return "inspection" in card ? card.inspection : null;
}

export const isJarCard = (card: DropCard) => card.phase === "ready" && card.inspection.kind === "jar";
export const isPackCard = (card: DropCard) => card.phase === "ready" && card.inspection.kind !== "jar";

/** Selects or unselects a ready JAR card; never more than 30. Changing the selection asks for a fresh confirmation. */
export function toggleJar(board: DropBoard, key: number): DropBoard {
  const card = board.cards.find((item) => item.key === key);
  if (!card || !isJarCard(card)) return board;
  const selected = board.selected.includes(key)
    ? board.selected.filter((item) => item !== key)
    : board.selected.length >= MAX_JARS
      ? board.selected
      : [...board.selected, key];
  const targets = compatibleTargets({ ...board, selected });
  const target = board.target && targets.some((item) => item.id === board.target) ? board.target : null;
  return { ...board, selected, target, allowUnknown: false };
}

function selectedInspections(board: DropBoard): DropInspection[] {
  return board.cards.filter((card) => board.selected.includes(card.key) && isJarCard(card)).map((card) => inspectionOf(card)!);
}

/** The instances every selected JAR fits now, in the order of the first JAR's list. */
export function compatibleTargets(board: DropBoard): DropTarget[] {
  const chosen = selectedInspections(board);
  if (chosen.length === 0) return [];
  return chosen[0].targets.filter(
    (target) => target.compatible && chosen.every((jar) => jar.targets.some((other) => other.id === target.id && other.compatible)),
  );
}

export function chooseTarget(board: DropBoard, id: string): DropBoard {
  return compatibleTargets(board).some((target) => target.id === id) ? { ...board, target: id } : board;
}

export const needsConfirmation = (board: DropBoard) => selectedInspections(board).some((jar) => jar.unknown_jar);

/** Why the JAR install cannot start yet, or null when it can. */
export function jarInstallBlock(board: DropBoard): string | null {
  const chosen = selectedInspections(board);
  if (chosen.length === 0) return "请选择要安装的 JAR。";
  if (chosen.length > MAX_JARS) return "一次最多安装 30 个 JAR。";
  if (!board.target || !compatibleTargets(board).some((target) => target.id === board.target)) return "请选择一个兼容的实例。";
  if (needsConfirmation(board) && !board.allowUnknown) return "请先确认未识别加载器的 JAR 是 Minecraft 模组。";
  return null;
}

export function selectedTokens(board: DropBoard): string[] {
  return selectedInspections(board).map((jar) => jar.token);
}

/** Marks cards as installing (a JAR install, or a pack with its job once known). */
export function markInstalling(board: DropBoard, keys: number[], jobId: string | null = null): DropBoard {
  let next = board;
  for (const key of keys) {
    const card = next.cards.find((item) => item.key === key);
    const inspection = card && inspectionOf(card);
    if (inspection) next = replaceCard(next, key, { phase: "installing", inspection, jobId });
  }
  return next;
}

export function markDone(board: DropBoard, keys: number[], note: string): DropBoard {
  let next = board;
  for (const key of keys) {
    const card = next.cards.find((item) => item.key === key);
    const inspection = card && inspectionOf(card);
    if (inspection) next = replaceCard(next, key, { phase: "done", inspection, note });
  }
  return { ...next, selected: next.selected.filter((key) => !keys.includes(key)) };
}

export function markFailed(board: DropBoard, keys: number[], message: string): DropBoard {
  let next = board;
  for (const key of keys) {
    const card = next.cards.find((item) => item.key === key);
    const inspection = card && inspectionOf(card);
    if (inspection) next = replaceCard(next, key, { phase: "failed", inspection, message });
  }
  return next;
}

/** The card whose pack install runs as `jobId`. */
export const cardOfJob = (board: DropBoard, jobId: string) =>
  board.cards.find((card) => card.phase === "installing" && card.jobId === jobId) ?? null;

/**
 * Removes the cards and answers the tokens to discard with them: a card whose
 * install is still running keeps its card and its token.
 */
export function dismiss(board: DropBoard, keys: number[]): { board: DropBoard; tokens: string[] } {
  const leaving = board.cards.filter((card) => keys.includes(card.key) && card.phase !== "installing" && card.phase !== "checking");
  const gone = new Set(leaving.map((card) => card.key));
  const tokens = leaving.map((card) => inspectionOf(card)?.token).filter((token): token is string => token !== undefined);
  return {
    board: {
      ...board,
      cards: board.cards.filter((card) => !gone.has(card.key)),
      selected: board.selected.filter((key) => !gone.has(key)),
      target: board.selected.some((key) => gone.has(key)) ? null : board.target,
    },
    tokens,
  };
}

/** Whether the layer may close now: nothing is still being checked or installed. */
export const busy = (board: DropBoard) => board.cards.some((card) => card.phase === "checking" || card.phase === "installing");

/** The token lists discard_drop accepts, at most 30 a call. */
export function discardBatches(tokens: string[]): string[][] {
  const batches: string[][] = [];
  for (let i = 0; i < tokens.length; i += 30) batches.push(tokens.slice(i, i + 30));
  return batches;
}
