import { describe, expect, it } from "vitest";

import type { PlayerAccount } from "../../api/accounts";
import { accountDetail, activeAccount, wearersBySkin } from "./account_list";

const account = (id: string, kind: string, name: string, extra: Partial<PlayerAccount> = {}): PlayerAccount => ({
  id,
  kind,
  name,
  uuid: "",
  server_url: "",
  server_name: "",
  login_name: "",
  ...extra,
});

describe("accountDetail", () => {
  it.each([
    [account("a", "offline", "Steve"), "离线账号"],
    [account("legacy-microsoft", "microsoft", "Notch"), "Microsoft 账号"],
    [account("b", "yggdrasil", "Bob_2", { server_name: "像素皮肤站", login_name: "p@x.test" }), "外置登录 · 像素皮肤站 · p@x.test"],
    [account("c", "yggdrasil", "Eve", { server_url: "https://auth.example/api/yggdrasil/" }), "外置登录 · https://auth.example/api/yggdrasil/"],
    [account("d", "other", "Old"), "未知类型的账号"],
  ])("describes %j", (a, text) => expect(accountDetail(a)).toBe(text));
});

describe("activeAccount", () => {
  const accounts = [account("a", "offline", "Steve"), account("b", "offline", "Alex")];
  it("finds the active account, or none when the id is stale or null", () => {
    const view = { accounts, active_account_id: "b", player_name: "Alex", account: null, notice: null };
    expect(activeAccount(view)?.name).toBe("Alex");
    expect(activeAccount({ ...view, active_account_id: "gone" })).toBeNull();
    expect(activeAccount({ ...view, active_account_id: null })).toBeNull();
  });
});

describe("wearersBySkin", () => {
  it("lists offline wearers in account order and ignores others and removed accounts", () => {
    const accounts = [
      account("a", "offline", "Steve"),
      account("b", "yggdrasil", "Bob_2"),
      account("c", "offline", "Alex"),
      account("d", "offline", "Kai"),
    ];
    const wearers = wearersBySkin(accounts, { a: "s1", b: "s1", c: "s1", d: "s2", removed: "s2" });
    expect(Object.fromEntries(wearers)).toEqual({ s1: ["Steve", "Alex"], s2: ["Kai"] });
  });
});
