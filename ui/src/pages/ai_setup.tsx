// The AI entries ask the core only when an AI service can answer: without
// one they say why and lead to the settings, where the service is set up.
import { snapshot } from "../api/commands";
import { useCommand } from "./use_command";

/** Whether the snapshot says a key for the AI service is at hand; null until it answers. */
export function useAiConfigured(): boolean | null {
  const [loaded] = useCommand(async () => (await snapshot()).key_configured);
  return loaded.state === "ready" ? loaded.value === true : null;
}

export function AiSetupNote({ what, onLeave }: { what: string; onLeave?: () => void }) {
  return (
    <div class="notice notice-prompt" role="status" data-testid="ai-setup">
      <span>{what}需要 AI 服务，但还没有配置服务地址和密钥。</span>
      <a class="button button-primary button-small" href="#/settings" data-testid="ai-setup-go" onClick={onLeave}>
        前往设置
      </a>
    </div>
  );
}
