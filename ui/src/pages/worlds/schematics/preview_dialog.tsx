// The 3D preview of one schematic: coloured cubes first, the game's own
// materials on request; both answers kept while the dialog is open.
import { useEffect, useState } from "preact/hooks";

import { rejectionText } from "../../../api/answer";
import { schematicPreview, type SchematicItem, type SchematicPreview } from "../../../api/schematics";
import { Dialog } from "../../../frame/dialog";
import { PreviewCanvas, type CanvasFault } from "./preview_canvas";
import { dimensionsText, formatWord } from "./schematic_text";

type Answer = { state: "loading" } | { state: "ready"; value: SchematicPreview } | { state: "failed"; message: string };

interface Props {
  instanceId: string;
  item: SchematicItem;
  thumbnail: string | null;
  onClose: () => void;
}

function faultText(fault: CanvasFault): string {
  if (fault === "lost") return "3D 预览已中断，请重新打开。";
  if (fault === "unsupported") return "当前环境无法显示 3D 预览。";
  return fault;
}

export function PreviewDialog({ instanceId, item, thumbnail, onClose }: Props) {
  const [precise, setPrecise] = useState(false);
  const [answers, setAnswers] = useState<Record<"color" | "precise", Answer | undefined>>({ color: undefined, precise: undefined });
  const [fault, setFault] = useState<CanvasFault | null>(null);
  const [resetRound, setResetRound] = useState(0);
  const key = precise ? "precise" : "color";
  const answer = answers[key];

  useEffect(() => {
    if (answers[key]) return;
    let live = true;
    setAnswers((all) => ({ ...all, [key]: { state: "loading" } }));
    schematicPreview(instanceId, item.name, precise).then(
      (value) => live && setAnswers((all) => ({ ...all, [key]: { state: "ready", value } })),
      (error: unknown) => live && setAnswers((all) => ({ ...all, [key]: { state: "failed", message: rejectionText(error) } })),
    );
    return () => {
      live = false;
    };
  }, [key]);

  useEffect(() => setFault(null), [key]);

  return (
    <Dialog title={`3D 预览：${item.name}`} testId="schematic-preview" onClose={onClose}>
      <div class="toolbar schematic-preview-bar">
        <label class="switch">
          <input type="checkbox" data-testid="schematic-precise" checked={precise} onChange={(e) => setPrecise((e.target as HTMLInputElement).checked)} />
          使用游戏材质
        </label>
        <button type="button" class="button button-small" onClick={() => setResetRound((r) => r + 1)}>
          重置视角
        </button>
      </div>
      {!answer || answer.state === "loading" ? <div class="page-empty">正在生成模型…</div> : null}
      {answer?.state === "failed" ? (
        <div class="notice notice-error" role="alert" data-testid="schematic-preview-error">
          {answer.message}
        </div>
      ) : null}
      {answer?.state === "ready" ? (
        <>
          <div class="list-meta" data-testid="schematic-preview-facts">
            {formatWord(answer.value.format)} · {dimensionsText(answer.value.dimensions)} · {answer.value.blocks.toLocaleString("zh-CN")} 个方块 ·{" "}
            {answer.value.faces.toLocaleString("zh-CN")} 个面
          </div>
          {answer.value.warning ? <div class="field-hint schematic-warning">{answer.value.warning}</div> : null}
          {fault ? (
            <div class="schematic-fault">
              {thumbnail && fault === "unsupported" ? <img class="schematic-thumb-large" src={thumbnail} alt="" width={128} height={128} /> : null}
              <div class="notice notice-error" role="alert" data-testid="schematic-preview-error">
                {faultText(fault)}
              </div>
            </div>
          ) : (
            <PreviewCanvas key={key} preview={answer.value} resetRound={resetRound} onFault={setFault} />
          )}
        </>
      ) : null}
    </Dialog>
  );
}
