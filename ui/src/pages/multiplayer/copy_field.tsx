// A text the user hands on (a room code, an address): shown as it is,
// selectable as a whole, with a copy button.
import { useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { copyText } from "../../frame/clipboard";

export function CopyField({ text, testId, large = false, label }: { text: string; testId: string; large?: boolean; label: string }) {
  const [copied, setCopied] = useState<string | null>(null);
  const copy = async () => {
    try {
      await copyText(text);
      setCopied("已复制");
    } catch (failure) {
      setCopied(rejectionText(failure));
    }
  };
  return (
    <div class="mp-copy">
      <code class={`mp-copy-text${large ? " mp-copy-large" : ""}`} data-testid={testId} aria-label={label}>
        {text}
      </code>
      <button type="button" class="button button-small" data-testid={`${testId}-copy`} onClick={() => void copy()}>
        复制
      </button>
      {copied ? (
        <span class="field-hint" role="status">
          {copied}
        </span>
      ) : null}
    </div>
  );
}
