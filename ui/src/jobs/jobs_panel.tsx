// The jobs panel: every job this page has heard of, with its checklist,
// its progress and a cancel button while it runs.
import { fraction, type JobView } from "./job_list";
import { JobMeter, JobSteps } from "./job_parts";

interface Props {
  jobs: JobView[];
  open: boolean;
  cancelError: string | null;
  onCancel: (id: string) => void;
  onClose: () => void;
}

function JobCard({ job, onCancel }: { job: JobView; onCancel: (id: string) => void }) {
  const share = fraction(job);
  const state = job.done ? (job.error ? "failed" : "completed") : "running";
  return (
    <li class={`job job-${state}`} data-job={job.id}>
      <div class="job-head">
        <span class="job-label">{job.label}</span>
        {job.done ? (
          <span class={`badge ${job.error ? "badge-critical" : "badge-normal"}`}>{job.error ? "未完成" : "已完成"}</span>
        ) : (
          <button type="button" class="button button-small" disabled={job.cancelling} onClick={() => onCancel(job.id)}>
            {job.cancelling ? "正在取消…" : "取消"}
          </button>
        )}
      </div>
      <JobMeter share={share} done={job.done} />
      {share !== null && !job.done ? (
        <div class="job-count">
          {job.current} / {job.total}
        </div>
      ) : null}
      {job.error ? <div class="field-error">{job.error}</div> : null}
      <JobSteps steps={job.steps} />
    </li>
  );
}

export function JobsPanel({ jobs, open, cancelError, onCancel, onClose }: Props) {
  if (!open) return null;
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
        {jobs.map((job) => (
          <JobCard key={job.id} job={job} onCancel={onCancel} />
        ))}
      </ul>
    </aside>
  );
}
