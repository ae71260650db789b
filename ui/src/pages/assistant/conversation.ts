// The conversation with the assistant as the page keeps it: the player's
// questions, the assistant's plans (each a card with its own state) and the
// refusals, in the order they happened.
import type { AssistantPlan, ChatTurn, FeedbackError } from "../../api/assistant";

export type CardPhase =
  | { state: "answer" } // no actions: only the AI's words
  | { state: "waiting" } // the player may confirm or refuse
  | { state: "auto" } // sent without confirmation, answer awaited
  | { state: "sending" }
  | { state: "running"; job: string }
  | { state: "discarded" }
  | { state: "refused"; message: string }; // the plan is gone; its buttons with it

export interface PlanCard {
  plan: AssistantPlan;
  phase: CardPhase;
  /** A refusal shown while the buttons stay (an instance the core would not take). */
  notice: string | null;
  followupPending: boolean;
  feedbackError: FeedbackError | null;
}

export type Turn =
  | { key: number; role: "user"; text: string }
  | { key: number; role: "assistant"; card: PlanCard }
  | { key: number; role: "refusal"; text: string };

export interface Conversation {
  turns: Turn[];
  asking: { requestId: string; stopping: boolean } | null;
  nextKey: number;
}

export type ConversationAction =
  | { type: "ask"; requestId: string; text: string }
  | { type: "answered"; requestId: string; plan: AssistantPlan }
  | { type: "refused"; requestId: string; message: string }
  | { type: "stopping"; requestId: string }
  | { type: "stop-refused"; requestId: string }
  | { type: "followup"; plan: AssistantPlan }
  | { type: "phase"; planId: string; phase: CardPhase }
  | { type: "notice"; planId: string; notice: string | null }
  | { type: "plan-updated"; plan: AssistantPlan }
  | { type: "feedback-pending"; planId: string }
  | { type: "feedback-error"; error: FeedbackError };

// The core's answer when a plan may not run without the player.
export const NEEDS_CONFIRMATION = "这项操作需要用户确认，不能自动执行";

/**
 * A card after the core refused to run its plan: refused only for want of a
 * confirmation, the plan still waits for one; any other refusal (expired,
 * offline, moved data folder) took the plan away.
 */
export function phaseAfterRefusal(automatic: boolean, message: string): CardPhase {
  return automatic && message === NEEDS_CONFIRMATION ? { state: "waiting" } : { state: "refused", message };
}

export const EMPTY_CONVERSATION: Conversation = { turns: [], asking: null, nextKey: 1 };

/** How many earlier turns go with a question. */
export const HISTORY_TURNS = 6;

/** The last visible turns of the player and the assistant, oldest first; refusals are the launcher's words, not the AI's. */
export function historyOf(turns: readonly Turn[]): ChatTurn[] {
  const spoken: ChatTurn[] = [];
  for (const turn of turns) {
    if (turn.role === "user") spoken.push({ role: "user", content: turn.text });
    else if (turn.role === "assistant" && turn.card.plan.message.trim() !== "") spoken.push({ role: "assistant", content: turn.card.plan.message });
  }
  return spoken.slice(-HISTORY_TURNS);
}

/** A new card: a plan without actions is only an answer; one the AI may run alone is sent at once. */
export function newCard(plan: AssistantPlan): PlanCard {
  const phase: CardPhase = plan.actions.length === 0 ? { state: "answer" } : plan.auto_execute ? { state: "auto" } : { state: "waiting" };
  return { plan, phase, notice: null, followupPending: false, feedbackError: null };
}

type NewTurn = { role: "user"; text: string } | { role: "assistant"; card: PlanCard } | { role: "refusal"; text: string };

function append(conversation: Conversation, turn: NewTurn): Conversation {
  return { ...conversation, turns: [...conversation.turns, { ...turn, key: conversation.nextKey } as Turn], nextKey: conversation.nextKey + 1 };
}

function updateCard(conversation: Conversation, planId: string, change: (card: PlanCard) => PlanCard): Conversation {
  return {
    ...conversation,
    turns: conversation.turns.map((turn) => (turn.role === "assistant" && turn.card.plan.id === planId ? { ...turn, card: change(turn.card) } : turn)),
  };
}

const asking = (conversation: Conversation, requestId: string) => conversation.asking?.requestId === requestId;

export function conversationReducer(conversation: Conversation, action: ConversationAction): Conversation {
  switch (action.type) {
    case "ask":
      // One question at a time.
      if (conversation.asking) return conversation;
      return { ...append(conversation, { role: "user", text: action.text }), asking: { requestId: action.requestId, stopping: false } };
    case "answered":
      if (!asking(conversation, action.requestId)) return conversation;
      return { ...append(conversation, { role: "assistant", card: newCard(action.plan) }), asking: null };
    case "refused":
      if (!asking(conversation, action.requestId)) return conversation;
      return { ...append(conversation, { role: "refusal", text: action.message }), asking: null };
    case "stopping":
      return asking(conversation, action.requestId) ? { ...conversation, asking: { requestId: action.requestId, stopping: true } } : conversation;
    case "stop-refused":
      return asking(conversation, action.requestId) ? { ...conversation, asking: { requestId: action.requestId, stopping: false } } : conversation;
    case "followup":
      return append(conversation, { role: "assistant", card: newCard(action.plan) });
    case "phase":
      return updateCard(conversation, action.planId, (card) => ({ ...card, phase: action.phase, notice: null }));
    case "notice":
      return updateCard(conversation, action.planId, (card) => ({ ...card, notice: action.notice }));
    case "plan-updated":
      return updateCard(conversation, action.plan.id, (card) => ({ ...card, plan: action.plan, notice: null }));
    case "feedback-pending":
      return updateCard(conversation, action.planId, (card) => ({ ...card, followupPending: true }));
    case "feedback-error":
      return updateCard(conversation, action.error.id, (card) => ({ ...card, followupPending: false, feedbackError: action.error }));
  }
}
