// The jobs panel: running jobs with their checklist, progress and a cancel
// button; finished ones folded into one line that opens or clears them.
import { useState } from "preact/hooks";

import { MiddleCut } from "../frame/middle_cut";
import { jobShare, showsCounts, type JobView } from "./job_list";
import { JobMeter, JobSteps } from "./job_parts";

interface Props {
  jobs: JobView[];
  open: boolean;
  cancelError: string | null;
  onCancel: (id: string) => void;
  onClearFinished: () => void;
  onClose: () => void;
}

function JobCard({ job, onCancel }: { job: JobView; onCancel: (id: string) => void }) {
  const share = jobShare(job);
  const state = job.done ? (job.error ? "failed" : "completed") : "running";
  return (
    <li class={`job job-${state}`} data-job={job.id}>
      <div class="job-head">
        <MiddleCut class="job-label" text={job.label} />
        {job.done ? (
          <span class={`badge ${job.error ? "badge-critical" : "badge-normal"}`}>{job.error ? "未完成" : "已完成"}</span>
        ) : (
          <button type="button" class="button button-small" disabled={job.cancelling} onClick={() => onCancel(job.id)}>
            {job.cancelling ? "正在取消…" : "取消"}
          </button>
        )}
      </div>
      <JobMeter share={share} done={job.done} />
      {showsCounts(job) ? (
        <div class="job-count">
          {job.current} / {job.total}
        </div>
      ) : null}
      {job.error ? <div class="field-error">{job.error}</div> : null}
      <JobSteps steps={job.steps} />
    </li>
  );
}

function FinishedLine({ jobs, onCancel, onClear }: { jobs: JobView[]; onCancel: (id: string) => void; onClear: () => void }) {
  const [unfolded, setUnfolded] = useState(false);
  const failed = jobs.filter((job) => job.error).length;
  const latest = jobs[0];
  return (
    <div class="jobs-finished" data-testid="jobs-finished">
      <div class="jobs-finished-line">
        <button type="button" class="jobs-finished-toggle" aria-expanded={unfolded} onClick={() => setUnfolded((open) => !open)} data-testid="jobs-finished-toggle">
          <span class="jobs-finished-count">
            已结束 {jobs.length} 个{failed > 0 ? `（${failed} 个未完成）` : ""}
          </span>
          <MiddleCut class="jobs-finished-latest" text={`${latest.error ? "✕" : "✓"} ${latest.label}`} />
        </button>
        <button type="button" class="button button-small" onClick={onClear} data-testid="jobs-clear">
          清除
        </button>
      </div>
      {unfolded ? (
        <ul class="jobs-list">
          {jobs.map((job) => (
            <JobCard key={job.id} job={job} onCancel={onCancel} />
          ))}
        </ul>
      ) : null}
    </div>
  );
}

export function JobsPanel({ jobs, open, cancelError, onCancel, onClearFinished, onClose }: Props) {
  if (!open) return null;
  const running = jobs.filter((job) => !job.done);
  const finished = jobs.filter((job) => job.done);
  return (
    <aside class="jobs-panel" aria-label="任务" data-testid="jobs-panel">
      <header class="jobs-head">
        <h2 class="section-title">任务</h2>
        <button type="button" class="button button-small" onClick={onClose}>
          收起
        </button>
      </header>
      {cancelError ? (
        <div class="notice notice-error" role="alert">
          {cancelError}
        </div>
      ) : null}
      {jobs.length === 0 ? <div class="page-empty">暂无任务。</div> : null}
      <ul class="jobs-list">
        {running.map((job) => (
          <JobCard key={job.id} job={job} onCancel={onCancel} />
        ))}
      </ul>
      {finished.length > 0 ? <FinishedLine jobs={finished} onCancel={onCancel} onClear={onClearFinished} /> : null}
    </aside>
  );
}
