// A Java executable chosen from the installations the core found, with a
// refresh; a stored path the scan did not find stays selectable.
import { useEffect, useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { listJavaInstallations, type JavaInstallation } from "../../api/instances";

interface Props {
  name: string;
  value: string;
  emptyLabel: string;
  onChange: (path: string) => void;
}

export function JavaSelect({ name, value, emptyLabel, onChange }: Props) {
  const [list, setList] = useState<JavaInstallation[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const load = async (refresh: boolean) => {
    setBusy(true);
    setError(null);
    try {
      setList(await listJavaInstallations(refresh));
    } catch (failure) {
      setError(rejectionText(failure));
    }
    setBusy(false);
  };
  useEffect(() => {
    void load(false);
  }, []);

  const known = list?.some((java) => java.path === value) ?? false;
  return (
    <div class="java-select">
      <div class="inline-form">
        <select id={`field-${name}`} class="input" value={value} onChange={(e) => onChange((e.target as HTMLSelectElement).value)}>
          <option value="">{emptyLabel}</option>
          {value !== "" && !known ? <option value={value}>{value}</option> : null}
          {(list ?? []).map((java) => (
            <option key={java.path} value={java.path}>
              Java {java.major} · {java.path}
            </option>
          ))}
        </select>
        <button type="button" class="button" disabled={busy} onClick={() => void load(true)} data-testid={`${name}-refresh`}>
          {busy ? "正在检测…" : "重新检测"}
        </button>
      </div>
      {list && list.length === 0 ? <div class="field-hint">没有找到 Java。启动时会按游戏版本自动准备。</div> : null}
      {error ? <div class="field-error">{error}</div> : null}
    </div>
  );
}
