// The instance lists of the page, from the snapshot and kept current by the
// core's events.
import { useEffect, useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { listen } from "../../api/channel";
import { snapshot } from "../../api/commands";
import type { Snapshot } from "../../api/types";
import { useInstallsContext } from "./use_installs";
import { EMPTY_VIEW, fromSnapshot, isGameExit, isInstance, isInstanceInstalled, withInstalled, withRunning, type InstancesView } from "./instance_list";

export function useInstances() {
  const [view, setView] = useState<InstancesView>(EMPTY_VIEW);
  const [last, setLast] = useState<Snapshot | null>(null);
  const { revision } = useInstallsContext();
  const [loaded, setLoaded] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [round, setRound] = useState(0);

  useEffect(() => {
    let live = true;
    snapshot().then(
      (answer) => {
        if (!live) return;
        setView(fromSnapshot(answer));
        setLast(answer);
        setLoaded(true);
        setError(null);
      },
      (failure: unknown) => live && setError(rejectionText(failure)),
    );
    return () => {
      live = false;
    };
  }, [round, revision]);

  useEffect(() => {
    const reload = () => setRound((r) => r + 1);
    const stops = [
      listen("instances-changed", reload),
      listen("instance-installed", (payload) => {
        if (isInstanceInstalled(payload)) setView((current) => withInstalled(current, payload.instance));
      }),
      // The game's end changes the running badge at once and the last start
      // with the next snapshot.
      listen("game-exit", (payload) => {
        if (!isGameExit(payload)) return;
        setView((current) => withRunning(current, payload.id, false));
        reload();
      }),
      listen("game-failure", (payload) => {
        const id = payload && typeof payload === "object" ? (payload as { instance_id?: unknown }).instance_id : null;
        if (typeof id === "string") setView((current) => withRunning(current, id, false));
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, []);

  const markRunning = (id: string, running: boolean) => setView((current) => withRunning(current, id, running));
  const reload = () => setRound((r) => r + 1);
  const replace = (instance: unknown) => {
    if (isInstance(instance)) setView((current) => withInstalled(current, instance));
  };
  return { view, snapshot: last, loaded, error, reload, markRunning, replace, setView };
}
