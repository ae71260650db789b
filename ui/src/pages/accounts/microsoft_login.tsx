// Microsoft sign-in with a device code: the code shown large, the page that
// takes it one click away, and polls at the pace the core gives until the
// account is saved.
import { useEffect, useRef, useState } from "preact/hooks";

import { beginLogin, openLoginPage, pollLogin } from "../../api/accounts";
import { rejectionText } from "../../api/answer";
import { Dialog } from "../../frame/dialog";
import { nextPollDelay, readDeviceCode, remainingText, type DeviceCode } from "./login_pacing";

type Phase =
  | { state: "starting" }
  | { state: "waiting"; code: DeviceCode }
  | { state: "failed"; message: string; code: DeviceCode | null };

interface Props {
  onSignedIn: () => void;
  onClose: () => void;
}

export function MicrosoftLogin({ onSignedIn, onClose }: Props) {
  const [phase, setPhase] = useState<Phase>({ state: "starting" });
  const [now, setNow] = useState(Date.now());
  const [round, setRound] = useState(0);
  const [note, setNote] = useState<string | null>(null);
  const timer = useRef<number | undefined>(undefined);

  useEffect(() => {
    let live = true;
    const poll = async (code: DeviceCode) => {
      try {
        const answer = await pollLogin();
        if (!live) return;
        if (!answer.pending) {
          onSignedIn();
          return;
        }
        const delay = nextPollDelay(code, Date.now());
        if (delay === null) setPhase({ state: "failed", message: "登录代码已过期，请重新登录。", code: null });
        else timer.current = window.setTimeout(() => void poll(code), delay);
      } catch (error) {
        if (live) setPhase({ state: "failed", message: rejectionText(error), code });
      }
    };
    setPhase({ state: "starting" });
    beginLogin().then(
      (answer) => {
        if (!live) return;
        const code = readDeviceCode(answer as unknown as Record<string, unknown>, Date.now());
        setPhase({ state: "waiting", code });
        timer.current = window.setTimeout(() => void poll(code), code.intervalMs);
      },
      (error: unknown) => live && setPhase({ state: "failed", message: rejectionText(error), code: null }),
    );
    return () => {
      live = false;
      window.clearTimeout(timer.current);
    };
  }, [round]);

  // The countdown.
  useEffect(() => {
    const tick = window.setInterval(() => setNow(Date.now()), 1000);
    return () => window.clearInterval(tick);
  }, []);

  const code = phase.state === "waiting" ? phase.code : phase.state === "failed" ? phase.code : null;

  const copy = async () => {
    if (!code) return;
    try {
      await navigator.clipboard.writeText(code.userCode);
      setNote("代码已复制。");
    } catch {
      setNote("无法访问剪贴板，请手动选中代码复制。");
    }
  };
  const openPage = async () => {
    try {
      await openLoginPage();
      setNote("已在浏览器中打开验证页面。");
    } catch (error) {
      setNote(rejectionText(error));
    }
  };

  return (
    <Dialog title="Microsoft 账号登录" testId="microsoft-login" onClose={onClose}>
      {phase.state === "starting" ? <div class="page-empty">正在获取登录代码…</div> : null}
      {code ? (
        <div class="login-code-box">
          <p class="dialog-text">在验证页面输入下面的代码，并用你的 Microsoft 账号确认登录：</p>
          <div class="login-code" data-testid="login-code">
            {code.userCode}
          </div>
          <div class="login-actions">
            <button type="button" class="button" onClick={() => void copy()}>
              复制代码
            </button>
            <button type="button" class="button button-primary" onClick={() => void openPage()} data-testid="open-login-page">
              打开验证页面
            </button>
          </div>
          <p class="field-hint">
            验证页面：{code.verificationUri}
            <span class="login-expiry" data-testid="login-expiry">
              {" · "}
              {remainingText(code, now)}
            </span>
          </p>
          {phase.state === "waiting" ? (
            <div class="login-status" role="status" data-testid="login-status">
              <span class="spinner" aria-hidden="true" />
              正在等待你在浏览器中确认…
            </div>
          ) : null}
        </div>
      ) : null}
      {note ? <p class="field-hint" role="status">{note}</p> : null}
      {phase.state === "failed" ? (
        <div class="notice notice-error" role="alert" data-testid="login-error">
          {phase.message}
        </div>
      ) : null}
      <div class="dialog-actions">
        {phase.state === "failed" ? (
          <button type="button" class="button" onClick={() => setRound((r) => r + 1)}>
            重新获取代码
          </button>
        ) : null}
        <button type="button" class="button" onClick={onClose}>
          取消
        </button>
      </div>
    </Dialog>
  );
}
