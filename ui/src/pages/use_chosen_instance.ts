// The snapshot's instances and the one a page works on: the first, until the
// user picks another.
import { useEffect, useState } from "preact/hooks";

import { snapshot } from "../api/commands";
import { useCommand } from "./use_command";

export function useChosenInstance() {
  const [loaded] = useCommand(async () => (await snapshot()).instances);
  const [chosen, setChosen] = useState<string | null>(null);
  const instances = loaded.state === "ready" ? loaded.value : [];
  useEffect(() => {
    if (!chosen && instances.length > 0) setChosen(instances[0].id);
  }, [loaded]);
  const instance = instances.find((item) => item.id === chosen) ?? null;
  return { loaded, instances, chosen, setChosen, instance };
}
