// Brings a save from a folder or a ZIP into the instance: the core lists the
// worlds it finds, the user picks one, the import runs as a job.
import { useEffect, useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { importInspect, importStart, type ImportInspection } from "../../api/worlds";
import { Dialog } from "../../frame/dialog";
import { formatBytes } from "./world_text";
import { JobStatus } from "./job_status";
import { PathField } from "./path_field";
import { useJobProgress } from "./use_job_progress";

interface Props {
  instanceId: string;
  instanceName: string;
  onClose: () => void;
  onImported: () => void;
}

export function ImportDialog({ instanceId, instanceName, onClose, onImported }: Props) {
  const [source, setSource] = useState("");
  const [inspected, setInspected] = useState<{ source: string; answer: ImportInspection } | null>(null);
  const [prefix, setPrefix] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [jobId, setJobId] = useState<string | null>(null);
  const progressOf = useJobProgress();
  const progress = progressOf(jobId);

  useEffect(() => {
    if (progress?.done && !progress.error) onImported();
  }, [progress?.done]);

  const inspect = async () => {
    setBusy(true);
    setError(null);
    setInspected(null);
    setPrefix(null);
    try {
      const answer = await importInspect(source.trim());
      setInspected({ source: source.trim(), answer });
      if (answer.candidates.length === 1) setPrefix(answer.candidates[0].prefix);
    } catch (failure) {
      setError(rejectionText(failure));
    } finally {
      setBusy(false);
    }
  };
  const start = async () => {
    if (!inspected || prefix === null) return;
    setBusy(true);
    setError(null);
    try {
      setJobId(await importStart(instanceId, inspected.source, prefix));
    } catch (failure) {
      setError(rejectionText(failure));
    } finally {
      setBusy(false);
    }
  };

  const answer = inspected?.answer;
  return (
    <Dialog title="导入世界" testId="import-dialog" onClose={onClose}>
      <p class="dialog-text">选择直接包含 level.dat 的存档文件夹，或装有存档的 ZIP 文件，导入到「{instanceName}」。原文件不会改动。</p>
      <PathField
        id="import-source"
        label="存档文件夹或 ZIP 文件"
        value={source}
        onInput={(value) => {
          setSource(value);
          setInspected(null);
        }}
        pickers={[
          { label: "选择文件夹…", directory: true },
          { label: "选择 ZIP…", directory: false, filters: [{ name: "ZIP 压缩包", extensions: ["zip"] }] },
        ]}
      />
      {!jobId ? (
        <div class="dialog-actions dialog-actions-start">
          <button type="button" class="button" disabled={busy || source.trim() === ""} onClick={() => void inspect()}>
            {busy && !answer ? "正在检查…" : "检查"}
          </button>
        </div>
      ) : null}
      {answer ? (
        <fieldset class="import-candidates" disabled={jobId !== null}>
          <legend class="field-label">
            {answer.kind === "zip" ? `ZIP 中找到 ${answer.candidates.length} 个世界（${answer.files} 个文件，解压后 ${formatBytes(answer.bytes)}）` : "存档文件夹"}
          </legend>
          {answer.candidates.map((candidate) => (
            <label key={candidate.prefix} class="switch import-candidate" data-prefix={candidate.prefix}>
              <input type="radio" name="import-candidate" checked={prefix === candidate.prefix} onChange={() => setPrefix(candidate.prefix)} />
              <span class="list-main">{candidate.name}</span>
              <span class="list-meta">{candidate.prefix === "" ? "根目录" : candidate.prefix}</span>
            </label>
          ))}
        </fieldset>
      ) : null}
      {error ? (
        <div class="notice notice-error" role="alert" data-testid="import-error">
          {error}
        </div>
      ) : null}
      {jobId ? <JobStatus id={jobId} progress={progress} testId="import-job" /> : null}
      <div class="dialog-actions">
        <button type="button" class="button" onClick={onClose}>
          {progress?.done ? "完成" : "关闭"}
        </button>
        {!jobId ? (
          <button type="button" class="button button-primary" disabled={busy || !answer || prefix === null} onClick={() => void start()}>
            导入所选世界
          </button>
        ) : null}
      </div>
    </Dialog>
  );
}
