// The failure panel's AI analysis: a button that asks the configured
// service, progress with a cancel while it runs, and the service's findings
// under the record's own. Refusals are the core's texts, shown as they come.
import { useEffect, useReducer, useRef } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { cancelJob } from "../../api/commands";
import { gameErrorAi, type GameErrorRecord } from "../../api/instances";
import { AiSetupNote, useAiConfigured } from "../ai_setup";
import { analysisReducer, newRequestId, NO_ANALYSIS } from "./ai_analysis";

function AiFindings({ record }: { record: GameErrorRecord }) {
  return (
    <div class="failure-ai-answer" data-testid="ai-answer">
      <p class="dialog-text" data-testid="ai-summary">
        {record.summary}
      </p>
      {record.findings.length > 0 ? (
        <ul class="failure-findings">
          {record.findings.map((finding, index) => (
            <li key={index} class="failure-finding">
              <strong>{finding.title}</strong>
              <div>{finding.detail}</div>
            </li>
          ))}
        </ul>
      ) : null}
      {record.suggestions.length > 0 ? (
        <>
          <strong>AI 建议</strong>
          <ul class="failure-suggestions" data-testid="ai-suggestions">
            {record.suggestions.map((text, index) => (
              <li key={index}>{text}</li>
            ))}
          </ul>
        </>
      ) : null}
    </div>
  );
}

export function AiAnalysisSection({ token, onLeave }: { token: string; onLeave: () => void }) {
  const [analysis, dispatch] = useReducer(analysisReducer, NO_ANALYSIS);
  const configured = useAiConfigured();
  const live = useRef(true);
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );

  const start = async () => {
    const requestId = newRequestId();
    dispatch({ type: "start", requestId });
    try {
      const record = await gameErrorAi(token, requestId);
      if (live.current) dispatch({ type: "answered", requestId, record });
    } catch (failure) {
      if (live.current) dispatch({ type: "refused", requestId, message: rejectionText(failure) });
    }
  };

  const cancel = async () => {
    if (analysis.state !== "running") return;
    dispatch({ type: "cancel" });
    try {
      await cancelJob(analysis.requestId);
    } catch {
      if (live.current) dispatch({ type: "cancel-refused" });
    }
  };

  return (
    <section class="failure-ai" data-testid="ai-analysis" aria-live="polite">
      <div class="failure-ai-head">
        <h3 class="section-title">AI 分析</h3>
        {analysis.state === "running" ? (
          <>
            <span class="list-meta" role="status" data-testid="ai-running">
              <span class="spinner" aria-hidden="true" />
              {analysis.cancelling ? "正在取消…" : "AI 正在分析本次日志…"}
            </span>
            <button type="button" class="button button-small" disabled={analysis.cancelling} onClick={() => void cancel()}>
              取消分析
            </button>
          </>
        ) : configured === false ? null : (
          <button type="button" class="button button-small" data-testid="ai-start" onClick={() => void start()}>
            {analysis.state === "done" ? "重新分析" : "AI 分析"}
          </button>
        )}
      </div>
      {configured === false ? <AiSetupNote what="AI 分析" onLeave={onLeave} /> : null}
      {analysis.state === "idle" && configured !== false ? <p class="field-hint">把本次日志和模组清单发给已配置的 AI 服务，请它给出第二意见。</p> : null}
      {analysis.state === "failed" ? (
        <div class="notice notice-error" role="alert" data-testid="ai-error">
          {analysis.message}
        </div>
      ) : null}
      {analysis.state === "done" ? <AiFindings record={analysis.record} /> : null}
    </section>
  );
}
