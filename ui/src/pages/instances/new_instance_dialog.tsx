// New instance: a version from the catalogue, a loader and a name; pressing
// install starts the core's installation job, which the jobs panel follows.
import { useEffect, useMemo, useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { versions, versionsCached } from "../../api/commands";
import { installInstance } from "../../api/instances";
import { Dialog } from "../../frame/dialog";
import { Field, TextInput } from "../settings_fields";
import { GROUP_LABELS, GROUP_ORDER, groupVersions, readCatalog, type Catalog } from "../version_catalog";
import type { PendingInstall } from "./installs";
import { LOADERS, errorsFor, installBlocker, parseMemory, suggestedName, type FieldErrors } from "./instance_forms";

interface Props {
  onClose: () => void;
  // The memory is the instance's own setting, applied once the installation saved it.
  onStarted: (install: PendingInstall) => void;
}

export function NewInstanceDialog({ onClose, onStarted }: Props) {
  const [catalog, setCatalog] = useState<Catalog | null>(null);
  const [catalogError, setCatalogError] = useState<string | null>(null);
  const [query, setQuery] = useState("");
  const [version, setVersion] = useState("");
  const [loader, setLoader] = useState("vanilla");
  const [name, setName] = useState("");
  const [nameTouched, setNameTouched] = useState(false);
  const [memory, setMemory] = useState("0");
  const [errors, setErrors] = useState<FieldErrors>({});
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let live = true;
    versionsCached().then((value) => live && setCatalog((current) => current ?? readCatalog(value)), () => undefined);
    versions().then(
      (value) => live && setCatalog(readCatalog(value)),
      (failure: unknown) => live && setCatalogError(rejectionText(failure)),
    );
    return () => {
      live = false;
    };
  }, []);

  const grouped = useMemo(() => (catalog ? groupVersions(catalog.entries, { query, groups: new Set(GROUP_ORDER) }) : []), [catalog, query]);
  // The newest release is the usual choice.
  useEffect(() => {
    if (!version && catalog?.latest && catalog.entries.some((entry) => entry.id === catalog.latest)) setVersion(catalog.latest);
  }, [catalog]);
  useEffect(() => {
    if (!nameTouched) setName(suggestedName(version, loader));
  }, [version, loader]);

  const blocker = installBlocker({ name, version, loader });
  const install = async (event: Event) => {
    event.preventDefault();
    if (blocker || busy) return;
    const memoryMb = parseMemory(memory);
    if ("message" in memoryMb) {
      setErrors({ memory: memoryMb.message });
      return;
    }
    setBusy(true);
    setErrors({});
    try {
      const jobId = await installInstance(name, version, loader);
      const loaderLabel = LOADERS.find(([key]) => key === loader)?.[1] ?? loader;
      onStarted({ jobId, name, version, loader: loaderLabel, memoryMb: memoryMb.value });
    } catch (failure) {
      setErrors(errorsFor(rejectionText(failure)));
      setBusy(false);
    }
  };

  return (
    <Dialog title="新建实例" testId="new-instance" onClose={onClose}>
      <form class="dialog-form instance-form" onSubmit={install} noValidate>
        <Field name="version" label="游戏版本" error={errors.version} hint={catalogError ? `无法获取最新目录：${catalogError}` : undefined}>
          <div class="instance-version-pick">
            <input
              class="input"
              type="search"
              placeholder="搜索版本号"
              aria-label="搜索版本号"
              value={query}
              onInput={(e) => setQuery((e.target as HTMLInputElement).value)}
            />
            <select id="field-version" class="input" value={version} onChange={(e) => setVersion((e.target as HTMLSelectElement).value)} size={6}>
              {grouped.map(({ group, entries }) => (
                <optgroup key={group} label={GROUP_LABELS[group]}>
                  {entries.map((entry) => (
                    <option key={entry.id} value={entry.id}>
                      {entry.id}
                    </option>
                  ))}
                </optgroup>
              ))}
            </select>
          </div>
        </Field>
        {!catalog ? <div class="page-empty">正在读取版本目录…</div> : null}
        <div class="field">
          <span class="field-label">加载器</span>
          <div class="chips" role="radiogroup" aria-label="加载器">
            {LOADERS.map(([key, label]) => (
              <button key={key} type="button" role="radio" aria-checked={loader === key} class={`chip${loader === key ? " chip-on" : ""}`} data-loader={key} onClick={() => setLoader(key)}>
                {label}
              </button>
            ))}
          </div>
          <div class="field-hint">{loader === "vanilla" ? "不安装加载器。" : `安装此游戏版本可用的最新 ${LOADERS.find(([key]) => key === loader)?.[1]} 加载器。`}</div>
        </div>
        <Field name="instance-name" label="实例名称" error={errors.name}>
          <TextInput
            name="instance-name"
            value={name}
            onChange={(value) => {
              setNameTouched(true);
              setName(value);
            }}
          />
        </Field>
        <Field name="new-memory" label="内存（MB）" hint="0 表示按机器内存自动分配；安装完成后写入实例设置。" error={errors.memory}>
          <TextInput name="new-memory" value={memory} onChange={setMemory} />
        </Field>
        {errors.form ? (
          <div class="notice notice-error" role="alert" data-testid="new-instance-error">
            {errors.form}
          </div>
        ) : null}
        <div class="dialog-actions">
          <span class="form-status">{blocker ?? ""}</span>
          <button type="button" class="button" onClick={onClose}>
            取消
          </button>
          <button type="submit" class="button button-primary" disabled={!!blocker || busy}>
            {busy ? "正在开始…" : "安装"}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
