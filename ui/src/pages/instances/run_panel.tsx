// The launch button and the run log tail of one instance. The log is read
// again while the game runs and once more after it ended.
import { useEffect, useRef, useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { launchInstance, readLogs, stopInstance } from "../../api/instances";
import type { Instance } from "../../api/types";

type Action = { state: "idle" } | { state: "launching" } | { state: "stopping" } | { state: "failed"; message: string };

interface Props {
  instance: Instance;
  running: boolean;
  lastExit: number | null | undefined;
  onRunning: (running: boolean) => void;
}

const LOG_POLL_MS = 1500;

export function RunPanel({ instance, running, lastExit, onRunning }: Props) {
  const [action, setAction] = useState<Action>({ state: "idle" });
  const [log, setLog] = useState<string | null>(null);
  const [logNote, setLogNote] = useState<string | null>(null);
  const logBox = useRef<HTMLPreElement>(null);
  // The view follows the end of the log unless the user scrolled up to read.
  const following = useRef(true);

  useEffect(() => {
    const box = logBox.current;
    if (box && following.current) box.scrollTop = box.scrollHeight;
  }, [log]);

  useEffect(() => {
    let live = true;
    const read = () =>
      readLogs(instance.id).then(
        (text) => {
          if (!live) return;
          setLog(text);
          setLogNote(null);
        },
        (failure: unknown) => live && setLogNote(rejectionText(failure)),
      );
    void read();
    const timer = running ? window.setInterval(() => void read(), LOG_POLL_MS) : undefined;
    return () => {
      live = false;
      if (timer !== undefined) window.clearInterval(timer);
    };
  }, [instance.id, running, lastExit]);

  const launch = async () => {
    setAction({ state: "launching" });
    try {
      await launchInstance(instance.id);
      onRunning(true);
      setAction({ state: "idle" });
    } catch (failure) {
      setAction({ state: "failed", message: rejectionText(failure) });
    }
  };

  const stop = async () => {
    setAction({ state: "stopping" });
    try {
      await stopInstance(instance.id);
      setAction({ state: "idle" });
    } catch (failure) {
      setAction({ state: "failed", message: rejectionText(failure) });
    }
  };

  return (
    <div class="run-panel">
      <div class="run-head">
        {running ? (
          <button type="button" class="button launch-button launch-button-stop" data-testid="stop-button" disabled={action.state === "stopping"} onClick={() => void stop()}>
            {action.state === "stopping" ? "正在停止…" : "停止游戏"}
          </button>
        ) : (
          <button type="button" class="button button-primary launch-button" data-testid="launch-button" disabled={action.state === "launching"} onClick={() => void launch()}>
            {action.state === "launching" ? "正在启动…" : "启动游戏"}
          </button>
        )}
        <div class="run-status">
          {running ? (
            <span class="badge badge-normal" data-testid="running-badge">
              运行中
            </span>
          ) : (
            <span class="badge badge-muted">未运行</span>
          )}
          {lastExit !== undefined && !running ? (
            <span class="page-note" data-testid="game-exit">
              游戏已退出{lastExit === null ? "" : `（退出代码 ${lastExit}）`}
            </span>
          ) : null}
        </div>
      </div>
      {action.state === "failed" ? (
        <div class="notice notice-error" role="alert" data-testid="launch-error">
          {action.message}
        </div>
      ) : null}
      <h2 class="section-title">运行日志</h2>
      {logNote ? <div class="page-empty">{logNote}</div> : null}
      {log !== null && !logNote ? (
        <pre
          class="run-log"
          data-testid="run-log"
          ref={logBox}
          onScroll={(event) => {
            const box = event.currentTarget;
            following.current = box.scrollTop + box.clientHeight >= box.scrollHeight - 24;
          }}
        >
          {log === "" ? "（日志为空）" : log}
        </pre>
      ) : null}
    </div>
  );
}
