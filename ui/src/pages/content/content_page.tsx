// Content: the mods of an instance.
import { useEffect, useState } from "preact/hooks";

import { snapshot } from "../../api/commands";
import { useCommand } from "../use_command";
import { ModsSection } from "./mods_section";

export function ContentPage() {
  const [loaded] = useCommand(async () => (await snapshot()).instances);
  const [chosen, setChosen] = useState<string | null>(null);

  const instances = loaded.state === "ready" ? loaded.value : [];
  useEffect(() => {
    if (!chosen && instances.length > 0) setChosen(instances[0].id);
  }, [loaded]);
  const instance = instances.find((item) => item.id === chosen) ?? null;

  return (
    <section class="page">
      <header class="page-header">
        <h1 class="page-title">内容</h1>
        {instances.length > 0 ? (
          <select class="input input-inline" aria-label="实例" value={chosen ?? ""} onChange={(e) => setChosen((e.target as HTMLSelectElement).value)}>
            {instances.map((item) => (
              <option key={item.id} value={item.id}>
                {item.name}
              </option>
            ))}
          </select>
        ) : null}
      </header>
      {loaded.state === "loading" ? <div class="page-empty">正在读取实例…</div> : null}
      {loaded.state === "failed" ? (
        <div class="notice notice-error" role="alert">
          {loaded.message}
        </div>
      ) : null}
      {loaded.state === "ready" && instances.length === 0 ? <div class="page-empty">还没有实例。安装一个版本后，这里会列出它的模组。</div> : null}
      {instance ? (
        <>
          <h2 class="section-title">模组</h2>
          <ModsSection key={instance.id} instance={instance} />
          <p class="page-note">资源包与光影包的管理暂未开放。</p>
        </>
      ) : null}
    </section>
  );
}
