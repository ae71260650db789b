// The assistant: the conversation with its plan cards beside the automation
// panel. A question goes out with the last turns; the answer is a plan the
// player reads row by row before anything happens.
import { useEffect, useRef, useState } from "preact/hooks";

import { snapshot } from "../../api/commands";
import { useJobsContext } from "../../jobs/jobs_context";
import { AiSetupNote, useAiConfigured } from "../ai_setup";
import { useCommand } from "../use_command";
import { AutomationPanel } from "./automation_panel";
import { PlanCard } from "./plan_card";
import { promptLength, promptProblem, MAX_PROMPT_CHARS } from "./prompt";
import { useAssistant } from "./use_assistant";
import "./assistant.css";

function Composer() {
  const { conversation, ask, stop } = useAssistant();
  const [text, setText] = useState("");
  const [problem, setProblem] = useState<string | null>(null);
  const asking = conversation.asking;
  const length = promptLength(text);

  const send = (event: Event) => {
    event.preventDefault();
    const found = promptProblem(text);
    if (found) {
      setProblem(found);
      return;
    }
    setProblem(null);
    ask(text);
    setText("");
  };

  return (
    <form class="assistant-composer" onSubmit={send}>
      <textarea
        class="input assistant-input"
        data-testid="assistant-input"
        aria-label="向助手提问"
        placeholder="例如：帮我把“生存服”的内存调到 4096 MB"
        rows={3}
        value={text}
        onInput={(event) => {
          setText((event.target as HTMLTextAreaElement).value);
          setProblem(null);
        }}
        onKeyDown={(event) => {
          if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) send(event);
        }}
      />
      <div class="assistant-composer-foot">
        <span class={`assistant-counter${length > MAX_PROMPT_CHARS ? " assistant-counter-over" : ""}`} data-testid="assistant-counter">
          {length} / {MAX_PROMPT_CHARS}
        </span>
        {problem ? (
          <span class="field-error" role="alert" data-testid="assistant-input-error">
            {problem}
          </span>
        ) : null}
        {asking ? (
          <button type="button" class="button" data-testid="assistant-stop" disabled={asking.stopping} onClick={stop}>
            {asking.stopping ? "正在停止…" : "停止"}
          </button>
        ) : null}
        <button type="submit" class="button button-primary" data-testid="assistant-send" disabled={asking !== null}>
          发送
        </button>
      </div>
    </form>
  );
}

export function AssistantPage() {
  const { conversation, confirm, discard, choose } = useAssistant();
  const { jobs } = useJobsContext();
  const [state, reloadState] = useCommand(snapshot);
  const configured = useAiConfigured();
  const end = useRef<HTMLDivElement>(null);
  const instances = state.state === "ready" ? state.value.instances : [];
  const dataDir = state.state === "ready" ? state.value.data_dir : "";

  // A finished plan may have renamed, added or moved instances.
  const finished = jobs.filter((job) => job.done).length;
  useEffect(() => {
    if (finished > 0) reloadState();
  }, [finished]);

  // The newest turn stays in sight as the conversation changes.
  useEffect(() => {
    end.current?.scrollIntoView({ block: "end" });
  }, [conversation]);

  return (
    <section class="page assistant-page">
      <h1 class="page-title">助手</h1>
      <div class="assistant-layout">
        <div class="assistant-chat">
          {configured === false ? <AiSetupNote what="助手" /> : null}
          <div class="assistant-turns" aria-live="polite">
            {conversation.turns.length === 0 && !conversation.asking ? (
              <div class="page-empty">说出你想做的事，助手会先列出计划，经你确认后才执行。</div>
            ) : null}
            {conversation.turns.map((turn) => {
              if (turn.role === "user")
                return (
                  <div key={turn.key} class="assistant-turn assistant-turn-user" data-testid="assistant-user">
                    {turn.text}
                  </div>
                );
              if (turn.role === "refusal")
                return (
                  <div key={turn.key} class="assistant-turn assistant-turn-reply notice notice-error" role="alert" data-testid="assistant-refusal">
                    {turn.text}
                  </div>
                );
              const planId = turn.card.plan.id;
              return (
                <div key={turn.key} class="assistant-turn assistant-turn-reply">
                  <PlanCard
                    card={turn.card}
                    instances={instances}
                    dataDir={dataDir}
                    onConfirm={() => confirm(planId)}
                    onDiscard={() => discard(planId)}
                    onChoose={(instanceId) => choose(planId, instanceId)}
                  />
                </div>
              );
            })}
            {conversation.asking ? (
              <div class="assistant-turn assistant-turn-reply assistant-thinking" role="status" data-testid="assistant-thinking">
                <span class="spinner" aria-hidden="true" />
                {conversation.asking.stopping ? "正在停止…" : "助手正在思考…"}
              </div>
            ) : null}
            <div ref={end} class="assistant-end" />
          </div>
          <Composer />
        </div>
        <AutomationPanel />
      </div>
    </section>
  );
}
