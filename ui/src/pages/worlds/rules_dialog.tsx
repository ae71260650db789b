// The game rules of one save: switches for true/false rules, fields for
// numbers; the whole change goes to the core in one call.
import { useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { saveWorldRules, type WorldEntry } from "../../api/worlds";
import { Dialog } from "../../frame/dialog";
import { changedRules, initialValues, refusedFields } from "./rule_form";
import { hasRuleName, ruleName } from "./rule_names";

// The Chinese name, with the key small beside it for those who know the command.
function RuleLabel({ ruleKey }: { ruleKey: string }) {
  const named = hasRuleName(ruleKey);
  return (
    <span class="rule-label">
      <span class={named ? "rule-name" : "rule-key"}>{ruleName(ruleKey)}</span>
      {named ? <span class="rule-key rule-key-small">{ruleKey}</span> : null}
    </span>
  );
}

interface Props {
  instanceId: string;
  world: WorldEntry;
  onClose: () => void;
  onSaved: () => void;
}

export function RulesDialog({ instanceId, world, onClose, onSaved }: Props) {
  const [values, setValues] = useState(() => initialValues(world.rules));
  const [saving, setSaving] = useState(false);
  const [refusal, setRefusal] = useState<{ message: string; fields: string[] } | null>(null);
  const changes = changedRules(world.rules, values);
  const count = Object.keys(changes).length;
  const locked = !world.allow_commands;

  const set = (key: string, value: string) => {
    setValues((current) => ({ ...current, [key]: value }));
    setRefusal(null);
  };
  const save = async () => {
    setSaving(true);
    setRefusal(null);
    try {
      await saveWorldRules(instanceId, world.folder, changes);
      onSaved();
    } catch (error) {
      const message = rejectionText(error);
      setRefusal({ message, fields: refusedFields(message, world.rules, changes) });
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog title={`游戏规则 · ${world.name}`} testId="rules-dialog" onClose={onClose}>
      {locked ? <div class="notice notice-warning">此世界未开启允许作弊，游戏规则只能查看。</div> : null}
      {world.rules.length === 0 ? <div class="page-empty">这个存档没有记录游戏规则。</div> : null}
      <div class="rule-list">
        {world.rules.map((rule) => {
          const refused = refusal?.fields.includes(rule.key) ?? false;
          const id = `rule-${rule.key}`;
          return rule.kind === "bool" ? (
            <label key={rule.key} class="switch rule-row" data-rule={rule.key}>
              <input type="checkbox" role="switch" id={id} disabled={locked || saving} checked={values[rule.key] === "true"} onChange={(e) => set(rule.key, (e.target as HTMLInputElement).checked ? "true" : "false")} />
              <RuleLabel ruleKey={rule.key} />
              {refused ? <span class="field-error">{refusal?.message}</span> : null}
            </label>
          ) : (
            <div key={rule.key} class={`field rule-row${refused ? " field-invalid" : ""}`} data-rule={rule.key}>
              <label for={id}>
                <RuleLabel ruleKey={rule.key} />
              </label>
              <input id={id} class="input input-small" inputMode="numeric" disabled={locked || saving} value={values[rule.key]} onInput={(e) => set(rule.key, (e.target as HTMLInputElement).value)} />
              {refused ? (
                <div class="field-error" data-testid={`rule-error-${rule.key}`}>
                  {refusal?.message}
                </div>
              ) : null}
            </div>
          );
        })}
      </div>
      {refusal && refusal.fields.length === 0 ? (
        <div class="notice notice-error" role="alert" data-testid="rules-error">
          {refusal.message}
        </div>
      ) : null}
      <div class="dialog-actions">
        <span class="list-meta rule-count">{count > 0 ? `已修改 ${count} 条规则` : "尚未修改"}</span>
        <button type="button" class="button" onClick={onClose}>
          关闭
        </button>
        <button type="button" class="button button-primary" disabled={locked || saving || count === 0} onClick={() => void save()}>
          {saving ? "正在保存…" : "保存规则"}
        </button>
      </div>
    </Dialog>
  );
}
