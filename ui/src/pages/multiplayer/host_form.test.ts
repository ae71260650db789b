import { describe, expect, it } from "vitest";

import type { ToolStatus } from "../../api/multiplayer";
import { buildStartRequest, emptyHostForm, hostFields, megabytes, networkBlocked, recommendationSource, wholeNumber, withMode, type HostForm, type HostMode, type HostNetwork } from "./host_form";

const RECORD_KEYS = ["instance", "mode", "network", "world", "port", "max_players", "memory_mb", "address", "accept_eula", "offline_identity", "p2p_method"];

// Every field filled, so that what a combination leaves out is the builder's doing.
const filled = (mode: HostMode, network: HostNetwork): HostForm => ({
  ...emptyHostForm("inst-1"),
  mode,
  network,
  world: "新的世界",
  acceptEula: true,
  offlineIdentity: true,
  memoryMb: "4096",
  address: "play.example.net",
  p2pMethod: "ipv6",
  maxPlayers: 12,
  port: "25570",
});

describe("the host dialog's fields", () => {
  it.each([
    ["world", "relay", { bridge: true, world: false, eula: false, offlineIdentity: false, memory: false, address: false, p2p: false, tool: false }],
    ["world", "direct", { bridge: true, world: false, eula: false, offlineIdentity: false, memory: false, address: true, p2p: false, tool: false }],
    ["world", "p2p", { bridge: true, world: false, eula: false, offlineIdentity: false, memory: false, address: false, p2p: true, tool: false }],
    ["world", "terracotta", { bridge: true, world: false, eula: false, offlineIdentity: false, memory: false, address: false, p2p: false, tool: true }],
    ["server", "relay", { bridge: false, world: true, eula: true, offlineIdentity: true, memory: true, address: false, p2p: false, tool: false }],
    ["server", "direct", { bridge: false, world: true, eula: true, offlineIdentity: true, memory: true, address: true, p2p: false, tool: false }],
    ["server", "p2p", { bridge: false, world: true, eula: true, offlineIdentity: true, memory: true, address: false, p2p: true, tool: false }],
  ] as const)("%s over %s", (mode, network, fields) => {
    expect(hostFields({ mode, network })).toEqual(fields);
  });

  it("offers the outside tool only for a world and only when this build carries it", () => {
    const tool = (supported: boolean): ToolStatus => ({ supported, version: "0.4.2", archive_bytes: 8135914, cached: false });
    expect(networkBlocked("terracotta", "world", tool(true))).toBeNull();
    expect(networkBlocked("terracotta", "world", tool(false))).toBe("此版本不可用");
    expect(networkBlocked("terracotta", "server", tool(true))).toBe("只支持开放世界");
    expect(networkBlocked("terracotta", "world", null)).toBeNull();
    expect(networkBlocked("relay", "server", tool(false))).toBeNull();
  });

  it("leaves the outside tool when the mode turns to a dedicated server, and keeps any other network", () => {
    expect(withMode(filled("world", "terracotta"), "server").network).toBe("relay");
    expect(withMode(filled("world", "p2p"), "server").network).toBe("p2p");
    expect(withMode(filled("server", "direct"), "world")).toMatchObject({ mode: "world", network: "direct" });
  });
});

describe("the start request", () => {
  const combinations = (["world", "server"] as const).flatMap((mode) =>
    (["relay", "direct", "p2p", "terracotta"] as const).map((network) => [mode, network] as const),
  );

  it.each(combinations)("%s over %s carries only the record's keys, p2p_method only for p2p", (mode, network) => {
    const built = buildStartRequest(filled(mode, network));
    if (!built.ok) throw new Error(built.message);
    const keys = Object.keys(built.request);
    expect(keys.every((key) => RECORD_KEYS.includes(key))).toBe(true);
    expect(keys.includes("p2p_method")).toBe(network === "p2p");
    // Every required key is always there.
    for (const key of ["instance", "mode", "network", "port", "max_players", "memory_mb", "accept_eula", "offline_identity"]) expect(keys).toContain(key);
  });

  it("sends a world's values only where the mode uses them", () => {
    const world = buildStartRequest(filled("world", "direct"));
    expect(world).toEqual({
      ok: true,
      request: {
        instance: "inst-1",
        mode: "world",
        network: "direct",
        world: null,
        port: 25570,
        max_players: 12,
        memory_mb: 0,
        address: "play.example.net",
        accept_eula: false,
        offline_identity: false,
      },
    });
    const server = buildStartRequest(filled("server", "p2p"));
    expect(server).toEqual({
      ok: true,
      request: {
        instance: "inst-1",
        mode: "server",
        network: "p2p",
        world: "新的世界",
        port: 25570,
        max_players: 12,
        memory_mb: 4096,
        address: null,
        accept_eula: true,
        offline_identity: true,
        p2p_method: "ipv6",
      },
    });
  });

  it("leaves the EULA as the user left it, so the core's refusal is what they see", () => {
    const built = buildStartRequest({ ...filled("server", "relay"), acceptEula: false, world: "" });
    expect(built.ok && built.request).toMatchObject({ accept_eula: false, world: null });
  });

  it.each([
    ["port", { port: "25565.5" }, "端口请填写整数，0 表示自动。"],
    ["port", { port: "" }, "端口请填写整数，0 表示自动。"],
    ["memory", { memoryMb: "-1" }, "内存请填写整数（MB），0 表示自动。"],
    ["memory", { memoryMb: "4g" }, "内存请填写整数（MB），0 表示自动。"],
  ] as const)("refuses a %s that is not a whole number", (field, change, message) => {
    expect(buildStartRequest({ ...filled("server", "relay"), ...change })).toEqual({ ok: false, field, message });
  });

  it("passes out-of-range whole numbers on for the core to judge", () => {
    const built = buildStartRequest({ ...filled("server", "relay"), port: "70000", memoryMb: "100" });
    expect(built.ok && [built.request.port, built.request.memory_mb]).toEqual([70000, 100]);
    // The memory a world room does not use is never checked.
    expect(buildStartRequest({ ...filled("world", "relay"), memoryMb: "abc" }).ok).toBe(true);
  });
});

describe("small words of the dialog", () => {
  it.each([
    [" 42 ", 42],
    ["0", 0],
    ["1e3", null],
    ["12345678901", null],
  ])("%j is the whole number %s", (text, value) => {
    expect(wholeNumber(text)).toBe(value);
  });

  it("shows the tool's download in megabytes and names a recommendation's source", () => {
    expect(megabytes(8135914)).toBe("7.8 MB");
    expect(recommendationSource("local")).toBe("本机规则");
    expect(recommendationSource("ai-medium")).toBe("AI 建议");
  });
});
