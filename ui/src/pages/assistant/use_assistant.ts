// The conversation lives with the frame, not the page: a plan keeps running
// and its follow-up keeps arriving while the player looks elsewhere.
import { createContext } from "preact";
import { useContext, useEffect, useReducer, useRef } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import {
  askAssistant,
  discardPlan,
  executePlan,
  isFeedbackError,
  isPlan,
  selectPlanInstance,
  type AssistantPlan,
} from "../../api/assistant";
import { listen } from "../../api/channel";
import { cancelJob } from "../../api/commands";
import { newRequestId } from "../instances/ai_analysis";
import { conversationReducer, EMPTY_CONVERSATION, historyOf, phaseAfterRefusal, type Conversation } from "./conversation";

export interface AssistantValue {
  conversation: Conversation;
  ask: (text: string) => void;
  stop: () => void;
  confirm: (planId: string) => void;
  discard: (planId: string) => void;
  choose: (planId: string, instanceId: string) => void;
}

export function useAssistantState(): AssistantValue {
  const [conversation, dispatch] = useReducer(conversationReducer, EMPTY_CONVERSATION);
  // The handlers below read the latest conversation, not the one of their render.
  const latest = useRef(conversation);
  latest.current = conversation;

  const run = async (planId: string, automatic: boolean) => {
    dispatch({ type: "phase", planId, phase: automatic ? { state: "auto" } : { state: "sending" } });
    try {
      const job = await executePlan(planId, automatic);
      dispatch({ type: "phase", planId, phase: { state: "running", job } });
    } catch (failure) {
      dispatch({ type: "phase", planId, phase: phaseAfterRefusal(automatic, rejectionText(failure)) });
    }
  };

  const arrived = (plan: AssistantPlan) => {
    if (plan.actions.length > 0 && plan.auto_execute) void run(plan.id, true);
  };

  useEffect(() => {
    const stops = [
      listen("assistant-feedback-pending", (payload) => {
        const id = (payload as { id?: unknown } | null)?.id;
        if (typeof id === "string") dispatch({ type: "feedback-pending", planId: id });
      }),
      listen("assistant-followup", (payload) => {
        if (!isPlan(payload)) return;
        dispatch({ type: "followup", plan: payload });
        arrived(payload);
      }),
      listen("assistant-feedback-error", (payload) => {
        if (isFeedbackError(payload)) dispatch({ type: "feedback-error", error: payload });
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, []);

  const ask = async (text: string) => {
    if (latest.current.asking) return;
    const requestId = newRequestId();
    const history = historyOf(latest.current.turns);
    dispatch({ type: "ask", requestId, text });
    try {
      const plan = await askAssistant(text, requestId, history);
      dispatch({ type: "answered", requestId, plan });
      arrived(plan);
    } catch (failure) {
      dispatch({ type: "refused", requestId, message: rejectionText(failure) });
    }
  };

  const stop = async () => {
    const current = latest.current.asking;
    if (!current || current.stopping) return;
    dispatch({ type: "stopping", requestId: current.requestId });
    try {
      await cancelJob(current.requestId);
    } catch {
      dispatch({ type: "stop-refused", requestId: current.requestId });
    }
  };

  const discard = async (planId: string) => {
    dispatch({ type: "phase", planId, phase: { state: "sending" } });
    try {
      await discardPlan(planId);
      dispatch({ type: "phase", planId, phase: { state: "discarded" } });
    } catch (failure) {
      dispatch({ type: "phase", planId, phase: { state: "refused", message: rejectionText(failure) } });
    }
  };

  const choose = async (planId: string, instanceId: string) => {
    try {
      dispatch({ type: "plan-updated", plan: await selectPlanInstance(planId, instanceId) });
    } catch (failure) {
      dispatch({ type: "notice", planId, notice: rejectionText(failure) });
    }
  };

  return {
    conversation,
    ask: (text) => void ask(text),
    stop: () => void stop(),
    confirm: (planId) => void run(planId, false),
    discard: (planId) => void discard(planId),
    choose: (planId, instanceId) => void choose(planId, instanceId),
  };
}

export const AssistantContext = createContext<AssistantValue | null>(null);

export function useAssistant(): AssistantValue {
  const value = useContext(AssistantContext);
  if (!value) throw new Error("AssistantContext missing");
  return value;
}
