// The launch button, the run state and the run log of one instance. The log
// is read again while the game runs and once more after it ended; it follows
// the end unless the user scrolled up to read.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { openInstance, readLogs } from "../../api/instances";
import type { Instance } from "../../api/types";
import { copyText } from "../../frame/clipboard";
import { LaunchNotice } from "./launch_notices";
import { RUN_STATE_BADGES, RUN_STATE_LABELS, runState } from "./launch_state";
import { searchLog } from "./log_lines";
import { useLaunch } from "./use_launch";

interface Props {
  instance: Instance;
  running: boolean;
  lastExit: number | null | undefined;
  onRunning: (running: boolean) => void;
}

const LOG_POLL_MS = 1500;

export function RunPanel({ instance, running, lastExit, onRunning }: Props) {
  const { action, stopAsked, launch, stop, dismiss } = useLaunch(instance.id, onRunning);
  const [log, setLog] = useState<string | null>(null);
  const [logNote, setLogNote] = useState<string | null>(null);
  const [query, setQuery] = useState("");
  const [toolNote, setToolNote] = useState<{ text: string; error: boolean } | null>(null);
  const logBox = useRef<HTMLPreElement>(null);
  const following = useRef(true);
  const shown = useMemo(() => searchLog(log ?? "", query), [log, query]);

  useEffect(() => {
    const box = logBox.current;
    if (box && following.current) box.scrollTop = box.scrollHeight;
  }, [shown.text]);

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

  const state = runState(running, action, lastExit !== undefined);
  const tool = async (call: () => Promise<unknown>, done: string | null) => {
    setToolNote(null);
    try {
      await call();
      if (done) setToolNote({ text: done, error: false });
    } catch (failure) {
      setToolNote({ text: rejectionText(failure), error: true });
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
          <span class={`badge ${RUN_STATE_BADGES[state]}`} data-testid="run-state" data-state={state}>
            {RUN_STATE_LABELS[state]}
          </span>
          {state === "stopped" && !stopAsked && lastExit !== null && lastExit !== 0 ? (
            <span class="page-note" data-testid="game-exit">
              游戏已退出（退出代码 {lastExit}）
            </span>
          ) : null}
        </div>
      </div>
      <LaunchNotice action={action} onClose={dismiss} />
      <div class="run-log-head">
        <h2 class="section-title">运行日志</h2>
        <div class="run-log-tools">
          <input
            class="input input-small"
            type="search"
            placeholder="搜索日志"
            aria-label="搜索日志"
            value={query}
            onInput={(e) => setQuery((e.target as HTMLInputElement).value)}
          />
          {query.trim() !== "" ? (
            <span class="list-meta" data-testid="log-matches">
              {shown.matches} 行
            </span>
          ) : null}
          <button type="button" class="button button-small" disabled={!log} onClick={() => void tool(() => copyText(shown.text), "已复制日志。")}>
            复制
          </button>
          <button
            type="button"
            class="button button-small"
            title="打开实例的游戏目录，其中的 logs 文件夹保存游戏日志"
            onClick={() => void tool(() => openInstance(instance.id), null)}
          >
            打开日志文件夹
          </button>
        </div>
      </div>
      {toolNote ? (
        <div class={toolNote.error ? "field-error" : "field-hint"} role={toolNote.error ? "alert" : "status"} data-testid="log-tool-note">
          {toolNote.text}
        </div>
      ) : null}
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
          {log === "" ? "（日志为空）" : query.trim() !== "" && shown.matches === 0 ? "（没有匹配的行）" : shown.text}
        </pre>
      ) : null}
    </div>
  );
}
