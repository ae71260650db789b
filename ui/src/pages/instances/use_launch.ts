// Starting and stopping one instance's game, as every play button does it.
// The launch answers once the game process is up (or refused); a refusal for
// want of an account is told apart so the page can lead to the accounts.
import { useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { launchInstance, stopInstance } from "../../api/instances";
import { launchRefusal, type LaunchAction } from "./launch_state";

export function useLaunch(id: string, onRunning: (running: boolean) => void) {
  const [action, setAction] = useState<LaunchAction>({ state: "idle" });
  // A stop the user asked for reads as stopped, not as an exit code.
  const [stopAsked, setStopAsked] = useState(false);

  const launch = async () => {
    setAction({ state: "launching" });
    setStopAsked(false);
    try {
      await launchInstance(id);
      onRunning(true);
      setAction({ state: "idle" });
    } catch (failure) {
      setAction(launchRefusal(rejectionText(failure)));
    }
  };

  const stop = async () => {
    setAction({ state: "stopping" });
    setStopAsked(true);
    try {
      await stopInstance(id);
      setAction({ state: "idle" });
    } catch (failure) {
      setStopAsked(false);
      setAction({ state: "failed", message: rejectionText(failure) });
    }
  };

  return { action, stopAsked, launch, stop, dismiss: () => setAction({ state: "idle" }) };
}
