// What the host dialog shows beside its fields, each read from the core when
// the choice that needs it is made: the outside tool's release, this
// machine's peer-to-peer report, the game's bridge and the instance's saves.
import { useEffect, useRef, useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { gameBridgeStatus, p2pNetwork, terracottaStatus, type BridgeStatus, type P2pReport, type ToolStatus } from "../../api/multiplayer";
import { listWorlds, type WorldEntry } from "../../api/worlds";

export type Fact<T> = { state: "idle" } | { state: "loading" } | { state: "ready"; value: T } | { state: "failed"; message: string };

function useFact<T>(wanted: boolean, key: string, read: () => Promise<T>): Fact<T> {
  const [fact, setFact] = useState<Fact<T>>({ state: "idle" });
  // The key read last: an answer for an older key is dropped, and a choice
  // made again later keeps what was read for it.
  const readKey = useRef<string | null>(null);
  useEffect(() => {
    if (!wanted || readKey.current === key) return;
    readKey.current = key;
    setFact({ state: "loading" });
    read().then(
      (value) => readKey.current === key && setFact({ state: "ready", value }),
      (failure: unknown) => readKey.current === key && setFact({ state: "failed", message: rejectionText(failure) }),
    );
  }, [wanted, key]);
  return fact;
}

export function useHostFacts(instance: string, want: { bridge: boolean; world: boolean; p2p: boolean }) {
  const tool = useFact<ToolStatus>(true, "tool", terracottaStatus);
  // The report's router search takes seconds: read once per dialog.
  const p2p = useFact<P2pReport>(want.p2p, "p2p", p2pNetwork);
  const bridge = useFact<BridgeStatus>(want.bridge && instance !== "", `bridge:${instance}`, () => gameBridgeStatus(instance));
  const worlds = useFact<WorldEntry[]>(want.world && instance !== "", `worlds:${instance}`, () => listWorlds(instance));
  return { tool, p2p, bridge, worlds };
}
