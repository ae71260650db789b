// Moves a save out of the instance into a folder the user names.
import { useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { moveWorld, type WorldEntry } from "../../api/worlds";
import { Dialog } from "../../frame/dialog";
import { PathField } from "./path_field";

interface Props {
  instanceId: string;
  world: WorldEntry;
  onClose: () => void;
  onMoved: (path: string) => void;
}

export function MoveDialog({ instanceId, world, onClose, onMoved }: Props) {
  const [destination, setDestination] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const move = async () => {
    setBusy(true);
    setError(null);
    try {
      onMoved(await moveWorld(instanceId, world.folder, destination.trim()));
    } catch (failure) {
      setError(rejectionText(failure));
      setBusy(false);
    }
  };
  return (
    <Dialog title={`移动世界「${world.name}」`} testId="move-dialog" onClose={onClose}>
      <p class="dialog-text">把存档文件夹「{world.folder}」移出这个实例，放进所选文件夹。已有同名文件夹时不会覆盖。</p>
      <PathField id="move-destination" label="目标文件夹" value={destination} onInput={setDestination} pickers={[{ label: "选择文件夹…", directory: true }]} />
      {error ? (
        <div class="notice notice-error" role="alert">
          {error}
        </div>
      ) : null}
      <div class="dialog-actions">
        <button type="button" class="button" onClick={onClose}>
          取消
        </button>
        <button type="button" class="button button-primary" disabled={busy || destination.trim() === ""} onClick={() => void move()}>
          {busy ? "正在移动…" : `移动「${world.name}」`}
        </button>
      </div>
    </Dialog>
  );
}
