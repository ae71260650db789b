// The play button of a card, a home row or the home's chosen instance: starts
// the game, stops it while it runs; a refusal goes to the page to show.
import { useEffect } from "preact/hooks";

import type { Instance } from "../../api/types";
import type { LaunchAction } from "./launch_state";
import { useLaunch } from "./use_launch";

interface Props {
  instance: Instance;
  running: boolean;
  large?: boolean;
  onRunning: (running: boolean) => void;
  onRefused: (action: LaunchAction) => void;
}

function PlayIcon() {
  return (
    <svg class="play-icon" viewBox="0 0 16 16" aria-hidden="true" focusable="false">
      <path d="M4 2.5v11l9-5.5z" />
    </svg>
  );
}

/** The launch of one instance for a play button, handing refusals to the page. */
export function usePlay(instance: Instance, onRunning: (running: boolean) => void, onRefused: (action: LaunchAction) => void) {
  const play = useLaunch(instance.id, onRunning);
  useEffect(() => {
    if (play.action.state === "needs-account" || play.action.state === "failed") onRefused(play.action);
  }, [play.action]);
  return play;
}

export function PlayButton({ instance, running, large, onRunning, onRefused }: Props) {
  const play = usePlay(instance, onRunning, onRefused);
  return <PlayButtonView instance={instance} running={running} large={large} play={play} />;
}

export function PlayButtonView({
  instance,
  running,
  large,
  play: { action, launch, stop },
}: {
  instance: Instance;
  running: boolean;
  large?: boolean;
  play: ReturnType<typeof useLaunch>;
}) {
  const size = large ? " play-button-large" : "";
  if (running)
    return (
      <button
        type="button"
        class={`button play-button play-button-stop${size}`}
        disabled={action.state === "stopping"}
        aria-label={`停止 ${instance.name}`}
        data-testid="play-stop"
        onClick={() => void stop()}
      >
        {action.state === "stopping" ? "正在停止…" : "停止"}
      </button>
    );
  return (
    <button
      type="button"
      class={`button button-primary play-button${size}`}
      disabled={action.state === "launching"}
      aria-label={`启动 ${instance.name}`}
      data-testid="play"
      onClick={() => void launch()}
    >
      <PlayIcon />
      {action.state === "launching" ? "正在启动…" : large ? "启动游戏" : "启动"}
    </button>
  );
}
