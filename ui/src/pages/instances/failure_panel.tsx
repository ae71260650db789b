// A failed launch or an abnormal game end: the core's findings in a panel
// over the page. Records pending from before the page opened are shown first;
// closing a record acknowledges it. The AI's second opinion goes under the
// record's own findings, which stay as the rules found them.
import { useEffect, useState } from "preact/hooks";

import { listen } from "../../api/channel";
import { gameErrorAck, gameErrorPending, type GameErrorRecord } from "../../api/instances";
import { Dialog } from "../../frame/dialog";
import { AiAnalysisSection } from "./ai_analysis_section";
import { isAccountRefusal, isGameErrorRecord, queueRecord } from "./failure_queue";

export function FailurePanel() {
  const [queue, setQueue] = useState<GameErrorRecord[]>([]);

  useEffect(() => {
    let live = true;
    const take = (record: GameErrorRecord) => {
      if (isAccountRefusal(record)) void gameErrorAck(record.token).catch(() => undefined);
      else setQueue((current) => queueRecord(current, record));
    };
    // Collecting a pending record marks it seen; ask until none is left.
    const collect = async () => {
      for (let i = 0; i < 20 && live; i++) {
        const record = await gameErrorPending().catch(() => null);
        if (!live || !isGameErrorRecord(record)) break;
        take(record);
      }
    };
    void collect();
    const stop = listen("game-failure", (payload) => {
      if (isGameErrorRecord(payload)) take(payload);
    });
    return () => {
      live = false;
      stop();
    };
  }, []);

  const record = queue[0];
  if (!record) return null;
  const close = () => {
    void gameErrorAck(record.token).catch(() => undefined);
    setQueue((current) => current.slice(1));
  };
  return (
    <Dialog title={`${record.title} · ${record.instance_name}`} testId="game-failure" onClose={close}>
      <div class="failure-body">
        <p class="dialog-text" data-testid="failure-summary">
          {record.summary}
          {record.code !== null ? `（退出代码 ${record.code}）` : ""}
        </p>
        {record.findings.length > 0 ? (
          <ul class="failure-findings">
            {record.findings.map((finding, index) => (
              <li key={index} class="failure-finding">
                <strong>{finding.title}</strong>
                <div>{finding.detail}</div>
                {finding.evidence ? <pre class="notice-detail">{finding.evidence}</pre> : null}
              </li>
            ))}
          </ul>
        ) : null}
        {record.suggestions.length > 0 ? (
          <>
            <h3 class="section-title">建议</h3>
            <ul class="failure-suggestions">
              {record.suggestions.map((text, index) => (
                <li key={index}>{text}</li>
              ))}
            </ul>
          </>
        ) : null}
        <AiAnalysisSection key={record.token} token={record.token} onLeave={close} />
        {record.logs.map((log, index) => (
          <details key={index} class="failure-log" open={index === 0}>
            <summary>{log.file}</summary>
            <pre class="run-log">{log.text}</pre>
          </details>
        ))}
      </div>
      <div class="dialog-actions">
        <button type="button" class="button button-primary" onClick={close}>
          知道了
        </button>
      </div>
    </Dialog>
  );
}
