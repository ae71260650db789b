// The AI's suggestions for the instance, asked on request: the service's
// summary and each project with its reason, installed through the same
// catalogue install as a search hit.
import type { LocalMod } from "../../api/content";
import { CatalogHit } from "./catalog_hit";
import type { Installs } from "./catalog_install";
import type { Pick, RecommendState } from "./catalog_recommend";
import { installedMark } from "./catalog_search";
import type { IconStore } from "./mod_list";

interface Props {
  state: RecommendState;
  installed: LocalMod[];
  icons: IconStore;
  installs: Installs;
  onAsk: () => void;
  onClose: () => void;
  onInstall: (pick: Pick) => void;
}

export function RecommendPanel({ state, installed, icons, installs, onAsk, onClose, onInstall }: Props) {
  if (state.state === "idle") return null;
  return (
    <section class="catalog-recommend" data-testid="recommend" aria-live="polite">
      <div class="catalog-recommend-head">
        <h3 class="section-title">AI 推荐</h3>
        <button type="button" class="button button-small" disabled={state.state === "asking"} onClick={onAsk}>
          重新推荐
        </button>
        <button type="button" class="button button-small" onClick={onClose}>
          收起
        </button>
      </div>
      {state.state === "asking" ? (
        <p class="list-meta" role="status" data-testid="recommend-asking">
          正在结合当前模组向 AI 询问推荐…
        </p>
      ) : null}
      {state.state === "failed" ? (
        <div class="notice notice-error" role="alert" data-testid="recommend-error">
          {state.message}
        </div>
      ) : null}
      {state.state === "ready" ? (
        <>
          {state.picks.summary ? (
            <p class="dialog-text" data-testid="recommend-summary">
              {state.picks.summary}
            </p>
          ) : null}
          {state.picks.picks.length === 0 ? <p class="page-empty">AI 没有找到适合这个实例的新模组。</p> : null}
          {state.picks.picks.length > 0 ? (
            <ul class="list catalog-list" data-testid="recommend-hits">
              {state.picks.picks.map((pick) => (
                <CatalogHit
                  key={pick.project}
                  hit={pick}
                  icon={pick.iconUrl ? icons.remote.get(pick.iconUrl) ?? null : null}
                  mark={installedMark(pick.project, installed)}
                  row={installs.rows[pick.project]}
                  reason={pick.reason}
                  onInstall={() => onInstall(pick)}
                />
              ))}
            </ul>
          ) : null}
        </>
      ) : null}
    </section>
  );
}
