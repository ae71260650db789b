// The drop layer, over every section: each file dropped onto the window gets
// a card with what the core found it to be (or why it refuses it); JARs go
// into one chosen instance, modpacks become new instances as jobs.
import { useEffect, useRef, useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { listen } from "../../api/channel";
import { dropDiscard, dropInspect, dropInstallJars, dropInstallPack, droppedPaths, type DropInspection } from "../../api/import";
import { useJobsContext } from "../../jobs/jobs_context";
import {
  CONTENT_CHANGED_EVENT,
  EMPTY_BOARD,
  addChecking,
  busy,
  chooseTarget,
  compatibleTargets,
  discardBatches,
  dismiss,
  inspected,
  isJarCard,
  jarInstallBlock,
  markDone,
  markFailed,
  markInstalling,
  needsConfirmation,
  selectedTokens,
  toggleJar,
  type DropBoard,
  type DropCard,
} from "./drop_cards";
import "./import.css";

const KIND_LABELS: Record<string, string> = {
  jar: "JAR 模组",
  mrpack: "MRPACK 整合包",
  zip: "完整实例 ZIP",
  address: "整合包链接",
};

function discard(tokens: string[]) {
  for (const batch of discardBatches(tokens)) void dropDiscard(batch).catch(() => undefined);
}

export function DropLayer() {
  const [board, setBoard] = useState<DropBoard>(EMPTY_BOARD);
  const [hidden, setHidden] = useState(true);
  const boardRef = useRef(board);
  boardRef.current = board;
  const { jobs } = useJobsContext();

  const update = (change: (current: DropBoard) => DropBoard) => {
    boardRef.current = change(boardRef.current);
    setBoard(boardRef.current);
  };

  useEffect(() => {
    const offDrop = listen("files-dropped", (payload) => {
      const paths = droppedPaths(payload);
      if (!paths || paths.length === 0) return;
      let keys: number[] = [];
      update((current) => {
        const added = addChecking({ ...current, notice: null }, paths);
        keys = added.keys;
        return added.board;
      });
      setHidden(false);
      paths.forEach((path, index) => {
        dropInspect(path).then(
          (value) => update((current) => inspected(current, keys[index], { ok: true, value })),
          (failure: unknown) => update((current) => inspected(current, keys[index], { ok: false, message: rejectionText(failure) })),
        );
      });
    });
    const offError = listen("file-drop-error", (payload) => {
      update((current) => ({ ...current, notice: typeof payload === "string" ? payload : "拖入的文件无法读取。" }));
      setHidden(false);
    });
    return () => {
      offDrop();
      offError();
    };
  }, []);

  // A pack card follows its job to the end.
  useEffect(() => {
    for (const card of board.cards) {
      if (card.phase !== "installing" || !card.jobId) continue;
      const job = jobs.find((item) => item.id === card.jobId);
      if (!job?.done) continue;
      update((current) => (job.error ? markFailed(current, [card.key], job.error) : markDone(current, [card.key], job.label)));
    }
  }, [jobs, board]);

  // Cards left behind by a closed layer go once their install has ended.
  useEffect(() => {
    if (!hidden || board.cards.length === 0 || busy(board)) return;
    const gone = dismiss(board, board.cards.map((card) => card.key));
    discard(gone.tokens);
    update(() => gone.board);
  }, [hidden, board]);

  const remove = (keys: number[]) => {
    const gone = dismiss(boardRef.current, keys);
    discard(gone.tokens);
    update(() => gone.board);
  };
  const close = () => {
    remove(boardRef.current.cards.map((card) => card.key));
    update((current) => ({ ...current, notice: null }));
    setHidden(true);
  };

  const installPack = async (card: DropCard, inspection: DropInspection) => {
    update((current) => markInstalling(current, [card.key]));
    try {
      const jobId = await dropInstallPack(inspection.token);
      update((current) => markInstalling(current, [card.key], jobId));
    } catch (failure) {
      update((current) => markFailed(current, [card.key], rejectionText(failure)));
    }
  };

  const installJars = async () => {
    const current = boardRef.current;
    const keys = [...current.selected];
    const target = compatibleTargets(current).find((item) => item.id === current.target);
    if (!target || jarInstallBlock(current)) return;
    const tokens = selectedTokens(current);
    update((now) => markInstalling(now, keys));
    try {
      const count = await dropInstallJars(tokens, target.id, current.allowUnknown);
      update((now) => markDone(now, keys, `已安装 ${count} 个模组到「${target.name}」`));
      window.dispatchEvent(new CustomEvent(CONTENT_CHANGED_EVENT, { detail: { id: target.id } }));
    } catch (failure) {
      update((now) => markFailed(now, keys, rejectionText(failure)));
    }
  };

  if (hidden) return null;
  const jarCards = board.cards.filter(isJarCard);
  const targets = compatibleTargets(board);
  const block = jarInstallBlock(board);
  return (
    <section class="drop-layer" aria-label="拖入的文件" data-testid="drop-layer">
      <header class="drop-layer-head">
        <h2 class="drop-layer-title">拖入的文件</h2>
        <button type="button" class="button" onClick={close} data-testid="drop-close">
          关闭
        </button>
      </header>
      {board.notice ? (
        <div class="notice notice-error" role="alert" data-testid="drop-notice">
          {board.notice}
        </div>
      ) : null}
      <ul class="drop-cards">
        {board.cards.map((card) => (
          <DropCardView
            key={card.key}
            card={card}
            selected={board.selected.includes(card.key)}
            onToggle={() => update((current) => toggleJar(current, card.key))}
            onInstallPack={(inspection) => void installPack(card, inspection)}
            onDismiss={() => remove([card.key])}
          />
        ))}
      </ul>
      {jarCards.length > 0 ? (
        <div class="drop-jar-install" data-testid="drop-jar-install">
          <label class="drop-field">
            <span>安装到实例</span>
            <select
              class="input"
              value={board.target ?? ""}
              onChange={(event) => update((current) => chooseTarget(current, (event.target as HTMLSelectElement).value))}
              disabled={targets.length === 0}
              data-testid="drop-target"
            >
              <option value="">{targets.length === 0 ? "没有兼容的实例" : "选择实例"}</option>
              {targets.map((target) => (
                <option key={target.id} value={target.id}>
                  {target.name} · {target.loader} · {target.version}
                </option>
              ))}
            </select>
          </label>
          {needsConfirmation(board) ? (
            <label class="drop-confirm">
              <input
                type="checkbox"
                checked={board.allowUnknown}
                onChange={(event) => update((current) => ({ ...current, allowUnknown: (event.target as HTMLInputElement).checked }))}
                data-testid="drop-allow-unknown"
              />
              <span>我确认未识别加载器的 JAR 是 Minecraft 模组</span>
            </label>
          ) : null}
          <button
            type="button"
            class="button button-primary"
            disabled={block !== null}
            title={block ?? undefined}
            onClick={() => void installJars()}
            data-testid="drop-install-jars"
          >
            安装所选模组（{board.selected.length}）
          </button>
          {block && board.selected.length > 0 ? <span class="drop-hint">{block}</span> : null}
        </div>
      ) : null}
    </section>
  );
}

interface CardProps {
  card: DropCard;
  selected: boolean;
  onToggle: () => void;
  onInstallPack: (inspection: DropInspection) => void;
  onDismiss: () => void;
}

function DropCardView({ card, selected, onToggle, onInstallPack, onDismiss }: CardProps) {
  const inspection = "inspection" in card ? card.inspection : null;
  const kind = inspection ? KIND_LABELS[inspection.kind] ?? inspection.kind : null;
  return (
    <li class={`drop-card drop-card-${card.phase}`} data-testid="drop-card" data-name={card.name} data-phase={card.phase}>
      <div class="drop-card-head">
        {inspection?.kind === "jar" && card.phase === "ready" ? (
          <input type="checkbox" checked={selected} onChange={onToggle} aria-label={`选择 ${card.name}`} data-testid="drop-select" />
        ) : null}
        <strong class="drop-card-name">{inspection?.name ?? card.name}</strong>
        {kind ? <span class="badge badge-accent">{kind}</span> : null}
        {inspection?.unknown_jar ? <span class="badge badge-warning">未识别加载器</span> : null}
        <button
          type="button"
          class="drop-card-dismiss"
          aria-label={`移除 ${card.name}`}
          onClick={onDismiss}
          disabled={card.phase === "installing" || card.phase === "checking"}
          data-testid="drop-dismiss"
        >
          ×
        </button>
      </div>
      {card.phase === "checking" ? <p class="drop-card-text" role="status">正在检查…</p> : null}
      {card.phase === "refused" ? (
        <p class="drop-card-text drop-card-error" data-testid="drop-refusal">
          {card.message}
        </p>
      ) : null}
      {inspection ? <p class="drop-card-text">{inspection.description}</p> : null}
      {inspection?.kind === "jar" && card.phase === "ready" ? (
        <ul class="drop-targets" data-testid="drop-targets">
          {inspection.targets.map((target) => (
            <li key={target.id} class={target.compatible ? "drop-target-ok" : "drop-target-no"}>
              <span>
                {target.name} · {target.loader} · {target.version}
              </span>
              <span>{target.compatible ? "兼容" : target.reason}</span>
            </li>
          ))}
          {inspection.targets.length === 0 ? <li class="drop-target-no">还没有实例</li> : null}
        </ul>
      ) : null}
      {inspection && inspection.kind !== "jar" && card.phase === "ready" ? (
        <button type="button" class="button button-primary" onClick={() => onInstallPack(inspection)} data-testid="drop-install-pack">
          安装整合包
        </button>
      ) : null}
      {card.phase === "installing" ? (
        <p class="drop-card-text" role="status">
          {inspection?.kind === "jar" ? "正在安装…" : "正在安装，进度见任务面板。"}
        </p>
      ) : null}
      {card.phase === "done" ? (
        <p class="drop-card-text drop-card-done" data-testid="drop-done">
          {card.note}
        </p>
      ) : null}
      {card.phase === "failed" ? (
        <p class="drop-card-text drop-card-error" data-testid="drop-failed">
          {card.message}
        </p>
      ) : null}
    </li>
  );
}
