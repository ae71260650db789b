// Content: the mods of an instance, the catalogue to add more, and the
// quick install.
import { useEffect, useState } from "preact/hooks";

import { snapshot } from "../../api/commands";
import { useCommand } from "../use_command";
import { CatalogSection } from "./catalog_section";
import { ModsSection } from "./mods_section";
import { QuickInstall } from "./quick_install";

type Tab = "mods" | "catalog";

const TABS: [Tab, string][] = [
  ["mods", "已安装模组"],
  ["catalog", "下载内容"],
];

export function ContentPage() {
  const [loaded] = useCommand(async () => (await snapshot()).instances);
  const [chosen, setChosen] = useState<string | null>(null);
  const [tab, setTab] = useState<Tab>("mods");
  const [quick, setQuick] = useState(false);
  // Bumped when something was installed, so the mod list reads the folder again.
  const [installs, setInstalls] = useState(0);

  const instances = loaded.state === "ready" ? loaded.value : [];
  useEffect(() => {
    if (!chosen && instances.length > 0) setChosen(instances[0].id);
  }, [loaded]);
  const instance = instances.find((item) => item.id === chosen) ?? null;
  const installedOne = () => setInstalls((n) => n + 1);

  return (
    <section class="page">
      <header class="page-header">
        <h1 class="page-title">内容</h1>
        <div class="header-tools">
          {instances.length > 0 ? (
            <select class="input input-inline" aria-label="实例" value={chosen ?? ""} onChange={(e) => setChosen((e.target as HTMLSelectElement).value)}>
              {instances.map((item) => (
                <option key={item.id} value={item.id}>
                  {item.name}
                </option>
              ))}
            </select>
          ) : null}
          {instance ? (
            <>
              <div class="tabs" role="tablist" aria-label="内容页面">
                {TABS.map(([id, label]) => (
                  <button key={id} type="button" role="tab" class={`tab${tab === id ? " tab-on" : ""}`} aria-selected={tab === id} onClick={() => setTab(id)}>
                    {label}
                  </button>
                ))}
              </div>
              <button type="button" class="button button-small" data-testid="quick-install-open" onClick={() => setQuick(true)}>
                快速安装
              </button>
            </>
          ) : null}
        </div>
      </header>
      {loaded.state === "loading" ? <div class="page-empty">正在读取实例…</div> : null}
      {loaded.state === "failed" ? (
        <div class="notice notice-error" role="alert">
          {loaded.message}
        </div>
      ) : null}
      {loaded.state === "ready" && instances.length === 0 ? <div class="page-empty">还没有实例。安装一个版本后，这里会列出它的模组。</div> : null}
      {instance && tab === "mods" ? (
        <>
          <ModsSection key={`${instance.id}-${installs}`} instance={instance} />
          <p class="page-note">资源包与光影包的管理暂未开放；可在“下载内容”中安装。</p>
        </>
      ) : null}
      {instance && tab === "catalog" ? <CatalogSection key={instance.id} instance={instance} changes={installs} onInstalled={installedOne} /> : null}
      {instance && quick ? <QuickInstall instance={instance} onClose={() => setQuick(false)} onInstalled={installedOne} /> : null}
    </section>
  );
}
