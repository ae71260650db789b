import { describe, expect, it } from "vitest";

import { snapshotRows } from "./backup_list";

describe("the stored backups as listed", () => {
  it("reads the preview's members, keeps an entry's error and passes over what is no snapshot", () => {
    const rows = snapshotRows({
      snapshots: [
        { id: "s1", world: "生存", instance: "原版", file_count: 12, skipped: 1, created: 5 },
        { id: "s2", error: "备份预览无法解密" },
        null,
        "x",
        { world: "no id" },
      ],
    });
    expect(rows).toEqual([
      { id: "s1", world: "生存", instance: "原版", fileCount: 12, skipped: 1, error: null },
      { id: "s2", world: null, instance: null, fileCount: null, skipped: null, error: "备份预览无法解密" },
    ]);
  });

  it.each([[{ snapshots: null }], [{}], [null]])("lists nothing for %j", (answer) => {
    expect(snapshotRows(answer)).toEqual([]);
  });
});
