// Content: the mods of an instance, the catalogue to add more, and the
// quick install.
import { useState } from "preact/hooks";

import { useChosenInstance } from "../use_chosen_instance";
import { CatalogSection } from "./catalog_section";
import { ModsSection } from "./mods_section";
import { QuickInstall } from "./quick_install";
import { Tabs } from "../../frame/tabs";
import { InstancePicker } from "../../frame/instance_picker";

type Tab = "mods" | "catalog";

const TABS: [Tab, string][] = [
  ["mods", "已安装模组"],
  ["catalog", "下载内容"],
];

export function ContentPage() {
  const { loaded, instances, chosen, setChosen, instance } = useChosenInstance();
  const [tab, setTab] = useState<Tab>("mods");
  const [quick, setQuick] = useState(false);
  // Bumped when something was installed, so the mod list reads the folder again.
  const [installs, setInstalls] = useState(0);

  const installedOne = () => setInstalls((n) => n + 1);

  return (
    <section class="page">
      <header class="page-header">
        <h1 class="page-title">内容</h1>
        <div class="header-tools">
          <InstancePicker instances={instances} chosen={chosen} onChoose={setChosen} />
          {instance ? (
            <>
              <Tabs label="内容页面" tabs={TABS} current={tab} onSelect={setTab} />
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
