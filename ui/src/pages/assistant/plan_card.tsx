// One plan of the assistant: its message, one row per action with what the
// action touches, the two buttons, and once confirmed the job's progress and
// its end. Everything the AI wrote is shown as text, never as markup.
import type { PlanAction } from "../../api/assistant";
import type { Instance } from "../../api/types";
import { useJobsContext } from "../../jobs/jobs_context";
import { STEP_STATUS_LABELS } from "../../jobs/job_list";
import type { PlanCard as Card } from "./conversation";
import { actionDetails, instanceTarget, stepLabels, themePreview } from "./plan_rows";
import { planProgress, type RowStatus } from "./plan_progress";

// The names a plan's instances had when its card was first shown, so a
// rename still reads "old → new" once done (and after the page is left and
// opened again).
const namesWhenShown = new Map<string, Map<string, string>>();

function nameWhenShown(planId: string, instanceId: string | undefined, instances: Instance[]): string | null {
  if (!instanceId) return null;
  let names = namesWhenShown.get(planId);
  if (!names) namesWhenShown.set(planId, (names = new Map()));
  const remembered = names.get(instanceId);
  if (remembered !== undefined) return remembered;
  const name = instances.find((item) => item.id === instanceId)?.name;
  if (name !== undefined) names.set(instanceId, name);
  return name ?? null;
}

interface RowProps {
  planId: string;
  action: PlanAction;
  status: RowStatus | null;
  instances: Instance[];
  dataDir: string;
  canChoose: boolean;
  onChoose: (instanceId: string) => void;
}

function InstanceLine({ action, instances, canChoose, onChoose }: Omit<RowProps, "status" | "dataDir" | "planId">) {
  const target = instanceTarget(action, instances);
  if (target.kind === "none") return null;
  return (
    <div class="plan-detail" data-testid="plan-instance">
      <span class="plan-detail-label">实例</span>
      {target.kind === "named" || target.kind === "new" ? <span class="plan-detail-value">{target.text}</span> : null}
      {target.kind === "selected" ? (
        <select
          class="input input-inline plan-picker"
          aria-label="选择要操作的实例"
          data-testid="plan-picker"
          value=""
          disabled={!canChoose}
          onChange={(event) => onChoose((event.target as HTMLSelectElement).value)}
        >
          <option value="" disabled>
            请选择实例…
          </option>
          {instances.map((item) => (
            <option key={item.id} value={item.id}>
              {item.name}
            </option>
          ))}
        </select>
      ) : null}
    </div>
  );
}

function PlanRow(props: RowProps) {
  const { action, status, instances, dataDir, planId } = props;
  const current = nameWhenShown(planId, action.instance_id, instances);
  const theme = themePreview(action);
  return (
    <li class={`plan-step plan-step-${status ?? "planned"}`} data-testid="plan-step" data-kind={action.kind} data-status={status ?? "planned"}>
      <span class="plan-step-mark" aria-hidden="true" />
      <div class="plan-step-body">
        <div class="plan-step-head">
          <span class="plan-step-title">{stepLabels(action.kind).join(" · ")}</span>
          {status ? <span class="plan-step-status">{STEP_STATUS_LABELS[status]}</span> : null}
        </div>
        <InstanceLine {...props} />
        {actionDetails(action, dataDir, current).map((detail) => (
          <div class="plan-detail" key={detail.label}>
            <span class="plan-detail-label">{detail.label}</span>
            <span class="plan-detail-value">{detail.value}</span>
          </div>
        ))}
        {theme ? (
          <div class="plan-detail" data-testid="plan-theme">
            <span class="plan-detail-label">主题</span>
            <span class="plan-detail-value">{theme.name}</span>
            <span class="plan-swatches">
              {theme.colors.map((color) => (
                <span key={color.key} class="plan-swatch" title={`${color.key} ${color.value}`} style={{ background: color.value }} />
              ))}
            </span>
          </div>
        ) : null}
        {action.kind === "write_file" && action.content !== undefined ? (
          <pre class="plan-file" data-testid="plan-file" tabIndex={0}>
            {action.content}
          </pre>
        ) : null}
      </div>
    </li>
  );
}

export function PlanCard({
  card,
  instances,
  dataDir,
  onConfirm,
  onDiscard,
  onChoose,
}: {
  card: Card;
  instances: Instance[];
  dataDir: string;
  onConfirm: () => void;
  onDiscard: () => void;
  onChoose: (instanceId: string) => void;
}) {
  const { jobs, cancel } = useJobsContext();
  const { plan, phase } = card;
  const job = phase.state === "running" ? (jobs.find((item) => item.id === phase.job) ?? null) : null;
  const progress = job ? planProgress(plan.actions, job.steps) : null;
  const open = phase.state === "waiting" || phase.state === "sending";
  const showRows = plan.actions.length > 0 && phase.state !== "discarded";

  return (
    <article class="plan-card" data-testid="plan-card" data-plan={plan.id} data-state={phase.state}>
      <p class="plan-message">{plan.message}</p>
      {showRows ? (
        <ol class="plan-steps">
          {plan.actions.map((action, index) => (
            <PlanRow
              key={index}
              planId={plan.id}
              action={action}
              status={progress ? progress.rows[index] : null}
              instances={instances}
              dataDir={dataDir}
              canChoose={phase.state === "waiting"}
              onChoose={onChoose}
            />
          ))}
          {progress?.followup ? (
            <li class={`plan-step plan-step-${progress.followup.status}`} data-testid="plan-step" data-kind="followup" data-status={progress.followup.status}>
              <span class="plan-step-mark" aria-hidden="true" />
              <div class="plan-step-body">
                <div class="plan-step-head">
                  <span class="plan-step-title">{progress.followup.label}</span>
                  <span class="plan-step-status">{STEP_STATUS_LABELS[progress.followup.status]}</span>
                </div>
              </div>
            </li>
          ) : null}
        </ol>
      ) : null}

      {card.notice ? (
        <div class="notice notice-error" role="alert" data-testid="plan-notice">
          {card.notice}
        </div>
      ) : null}
      {open ? (
        <div class="plan-buttons">
          <button type="button" class="button button-primary" data-testid="plan-confirm" disabled={phase.state === "sending" || plan.needs_instance} onClick={onConfirm}>
            确认执行
          </button>
          <button type="button" class="button" data-testid="plan-discard" disabled={phase.state === "sending"} onClick={onDiscard}>
            不执行
          </button>
          {plan.needs_instance ? <span class="field-hint">请先选择要操作的实例。</span> : null}
        </div>
      ) : null}
      {phase.state === "auto" ? (
        <div class="plan-running" role="status">
          <span class="spinner" aria-hidden="true" />
          正在自动执行安全操作…
        </div>
      ) : null}
      {phase.state === "discarded" ? <div class="plan-closed" data-testid="plan-discarded">已放弃这个计划，没有执行任何操作。</div> : null}
      {phase.state === "refused" ? (
        <div class="notice notice-error" role="alert" data-testid="plan-error">
          {phase.message}
        </div>
      ) : null}

      {phase.state === "running" && (!job || !job.done) ? (
        <div class="plan-running" role="status" data-testid="plan-running">
          <span class="spinner" aria-hidden="true" />
          {card.followupPending ? (
            <span class="plan-running-label" data-testid="plan-followup-waiting">
              操作已执行，AI 正在阅读执行结果，稍后给出下一步…
            </span>
          ) : (
            <span class="plan-running-label">{job?.label ?? "正在开始…"}</span>
          )}
          <button type="button" class="button button-small" data-testid="plan-stop" disabled={job?.cancelling} onClick={() => cancel(phase.job)}>
            {job?.cancelling ? "正在停止…" : "停止"}
          </button>
        </div>
      ) : null}
      {job?.done ? (
        <>
          <div class="plan-result" data-testid="plan-result">
            {job.label}
          </div>
          {job.error ? (
            <div class="notice notice-error" role="alert" data-testid="plan-error">
              {job.error}
            </div>
          ) : null}
        </>
      ) : null}
      {card.feedbackError ? (
        <div class="notice notice-error plan-feedback-error" role="alert" data-testid="plan-feedback-error">
          {/* The job's own error usually carries the same words already. */}
          {job?.error?.includes(card.feedbackError.error) ? null : <div>AI 未能分析执行结果：{card.feedbackError.error}</div>}
          <div class="plan-receipts-title">执行回执</div>
          <ul class="plan-receipts">
            {card.feedbackError.receipts.map((receipt, index) => (
              <li key={index} class="plan-receipt">
                <span>{stepLabels(receipt.action)[0]}</span>
                <span class={receipt.ok ? "plan-receipt-ok" : "plan-receipt-failed"}>{receipt.ok ? "成功" : "失败"}</span>
                <pre class="plan-receipt-output">{receipt.output}</pre>
              </li>
            ))}
          </ul>
        </div>
      ) : null}
    </article>
  );
}
