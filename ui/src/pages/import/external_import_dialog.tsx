// Import from other launchers: the usual places are scanned as soon as the
// dialog opens, a chosen folder on request; ready candidates are chosen (at
// most ten) and copied into the launcher or referenced where they are.
import { useEffect, useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { inWindow } from "../../api/channel";
import { openDialog } from "../../api/dialog";
import { importExternalInstances, scanExternalInstances, type Candidate, type ImportMode } from "../../api/import";
import { Dialog } from "../../frame/dialog";
import { Field, TextInput } from "../settings_fields";
import { STALE_SCAN, canImport, effectiveMode, keepAfterScan, mergeCandidates, referenceAllowed, toggleCandidate } from "./candidate_selection";
import "./import.css";

interface Props {
  onClose: () => void;
  /** The import job started; the jobs panel follows it. */
  onStarted: (jobId: string) => void;
}

export function ExternalImportDialog({ onClose, onStarted }: Props) {
  const [defaults, setDefaults] = useState<Candidate[]>([]);
  const [chosenFolder, setChosenFolder] = useState<Candidate[]>([]);
  const [notice, setNotice] = useState<string | null>(null);
  const [scanning, setScanning] = useState(false);
  const [scanError, setScanError] = useState<string | null>(null);
  const [folder, setFolder] = useState("");
  const [selected, setSelected] = useState<string[]>([]);
  const [mode, setMode] = useState<ImportMode>("copy");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const candidates = mergeCandidates(defaults, chosenFolder);

  const scan = async (source?: string) => {
    setScanning(true);
    setScanError(null);
    try {
      const answer = await scanExternalInstances(source);
      setNotice(answer.notice);
      if (source === undefined) setDefaults(answer.items);
      else setChosenFolder(answer.items);
      const all = source === undefined ? mergeCandidates(answer.items, chosenFolder) : mergeCandidates(defaults, answer.items);
      setSelected((current) => keepAfterScan(current, all));
    } catch (failure) {
      setScanError(rejectionText(failure));
    }
    setScanning(false);
  };

  useEffect(() => {
    void scan();
  }, []);

  const rescan = async () => {
    setError(null);
    await scan();
    if (folder.trim() !== "") await scan(folder);
  };

  const browse = async () => {
    const picked = await openDialog({ title: "选择其他启动器的文件夹", directory: true }).catch(() => null);
    if (typeof picked === "string") {
      setFolder(picked);
      await scan(picked);
    }
  };

  const submit = async () => {
    setBusy(true);
    setError(null);
    try {
      onStarted(await importExternalInstances(selected, effectiveMode(mode, selected, candidates)));
      onClose();
    } catch (failure) {
      setError(rejectionText(failure));
    }
    setBusy(false);
  };

  const canReference = referenceAllowed(selected, candidates);
  return (
    <Dialog title="从其他启动器导入" testId="external-import" onClose={onClose}>
      <div class="dialog-form candidate-dialog">
        {notice ? <p class="dialog-text" data-testid="external-notice">{notice}</p> : null}
        <Field name="external-folder" label="其他文件夹（可选）" error={scanError ?? undefined}>
          <div class="inline-form">
            <TextInput name="external-folder" value={folder} onChange={setFolder} placeholder="/home/你/其他启动器/.minecraft" />
            {inWindow() ? (
              <button type="button" class="button" onClick={() => void browse()} disabled={scanning}>
                浏览…
              </button>
            ) : null}
            <button
              type="button"
              class="button"
              onClick={() => void scan(folder)}
              disabled={scanning || folder.trim() === ""}
              data-testid="external-scan-folder"
            >
              扫描
            </button>
          </div>
        </Field>
        {scanning ? <p class="page-note" role="status">正在扫描…</p> : null}
        {!scanning && candidates.length === 0 ? <div class="page-empty">没有找到其他启动器的实例。</div> : null}
        <ul class="candidate-list" data-testid="external-candidates">
          {candidates.map((candidate) => (
            <li
              key={candidate.key}
              class={`candidate-row${candidate.ready ? "" : " candidate-row-off"}`}
              data-testid="external-candidate"
              data-name={candidate.name}
            >
              <input
                type="checkbox"
                checked={selected.includes(candidate.key)}
                disabled={!candidate.ready}
                onChange={() => setSelected((current) => toggleCandidate(current, candidate))}
                aria-label={`选择 ${candidate.name}`}
              />
              <div class="candidate-main">
                <span>
                  <strong>{candidate.name}</strong> · {candidate.loader}
                  {candidate.reference_allowed ? null : <span class="badge badge-warning">版本隔离</span>}
                  {candidate.already_added ? <span class="badge badge-normal">已添加</span> : null}
                </span>
                <span class="candidate-root">{candidate.root}</span>
                {candidate.reason ? (
                  <span class="drop-card-error" data-testid="external-reason">
                    {candidate.reason}
                  </span>
                ) : null}
              </div>
            </li>
          ))}
        </ul>
        <div class="candidate-modes" role="radiogroup" aria-label="导入方式">
          <label>
            <input
              type="radio"
              name="external-mode"
              checked={effectiveMode(mode, selected, candidates) === "copy"}
              onChange={() => setMode("copy")}
              data-testid="external-copy"
            />{" "}
            复制到启动器
          </label>
          <label>
            <input
              type="radio"
              name="external-mode"
              checked={mode === "reference" && canReference}
              disabled={!canReference}
              onChange={() => setMode("reference")}
              data-testid="external-reference"
            />{" "}
            在原处引用
          </label>
        </div>
        {error ? (
          <div class="notice notice-error" role="alert" data-testid="external-error">
            {error}
            {error === STALE_SCAN ? (
              <button type="button" class="button" onClick={() => void rescan()} data-testid="external-rescan">
                重新扫描
              </button>
            ) : null}
          </div>
        ) : null}
        <div class="dialog-actions">
          <button type="button" class="button" onClick={onClose}>
            取消
          </button>
          <button
            type="button"
            class="button button-primary"
            disabled={!canImport(selected) || busy}
            onClick={() => void submit()}
            data-testid="external-import-submit"
          >
            导入（{selected.length}）
          </button>
        </div>
      </div>
    </Dialog>
  );
}
