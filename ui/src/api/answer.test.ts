import { describe, expect, it } from "vitest";

import { readEnvelopeAnswer, readHttpAnswer, rejectionText } from "./answer";

describe("readHttpAnswer", () => {
  it("resolves a 200 with its JSON value, an empty body as null", () => {
    expect(readHttpAnswer(200, '{"a":1}')).toEqual({ ok: true, value: { a: 1 } });
    expect(readHttpAnswer(200, "")).toEqual({ ok: true, value: null });
  });

  it("rejects with the core's own text", () => {
    expect(readHttpAnswer(400, JSON.stringify("并行下载数应在 1–32 之间"))).toEqual({
      ok: false,
      message: "并行下载数应在 1–32 之间",
    });
  });

  it.each([
    [401, "", "命令通道拒绝了这个页面，请从启动器重新打开。"],
    [500, "{}", "启动器核心返回了无法识别的回答（HTTP 500）。"],
    [200, "<html>", "启动器核心返回了无法识别的回答（HTTP 200）。"],
  ])("gives a message of its own for status %d body %j", (status, body, message) => {
    expect(readHttpAnswer(status, body)).toEqual({ ok: false, message });
  });
});

describe("readEnvelopeAnswer", () => {
  it.each([
    [200, '{"ok":{"a":1}}', { ok: true, value: { a: 1 } }],
    [200, '{"ok":null}', { ok: true, value: null }],
    [200, '{"err":"并行下载数应在 1–32 之间"}', { ok: false, message: "并行下载数应在 1–32 之间" }],
    [200, '{"a":1}', { ok: false, message: "启动器核心返回了无法识别的回答（HTTP 200）。" }],
    [200, '"text"', { ok: false, message: "启动器核心返回了无法识别的回答（HTTP 200）。" }],
    [500, "{}", { ok: false, message: "启动器核心返回了无法识别的回答（HTTP 500）。" }],
    [403, "", { ok: false, message: "命令通道拒绝了这个页面，请从启动器重新打开。" }],
  ])("reads status %d body %s", (status, body, answer) => {
    expect(readEnvelopeAnswer(status, body)).toEqual(answer);
  });
});

describe("rejectionText", () => {
  it("shows the core's text as it came and names other failures", () => {
    expect(rejectionText("读取配置失败")).toBe("读取配置失败");
    expect(rejectionText(new TypeError("Failed to fetch"))).toBe("无法连接启动器核心：Failed to fetch");
    expect(rejectionText(undefined)).toBe("无法连接启动器核心。");
  });
});
