// The launcher's own update for the whole frame: the status and its events,
// the last check, and one quiet check shortly after start-up (its failure is
// never shown as an alert).
import { createContext } from "preact";
import { useCallback, useContext, useEffect, useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { listen } from "../../api/channel";
import {
  cancelSoftwareUpdate,
  checkSoftwareUpdate,
  installSoftwareUpdate,
  softwareUpdateState,
  type UpdateCheck,
} from "../../api/updates";
import { applyUpdateProgress, isUpdateProgress, isUpdateStatus, viewOfStatus, type UpdateView } from "./update_view";

const QUIET_CHECK_DELAY_MS = 4000;

export type InstallOutcome = { state: "none" } | { state: "running" } | { state: "prepared" } | { state: "failed"; message: string };

export interface UpdateState {
  view: UpdateView | null;
  statusError: string | null;
  check: UpdateCheck | null;
  checking: boolean;
  checkError: string | null;
  install: InstallOutcome;
  newer: boolean;
  runCheck: () => Promise<void>;
  runInstall: () => Promise<void>;
  cancel: () => Promise<void>;
  cancelError: string | null;
}

export const UpdateContext = createContext<UpdateState | null>(null);

export function useUpdateContext(): UpdateState {
  const state = useContext(UpdateContext);
  if (!state) throw new Error("UpdateContext missing");
  return state;
}

export function useUpdateState(): UpdateState {
  const [view, setView] = useState<UpdateView | null>(null);
  const [statusError, setStatusError] = useState<string | null>(null);
  const [check, setCheck] = useState<UpdateCheck | null>(null);
  const [checking, setChecking] = useState(false);
  const [checkError, setCheckError] = useState<string | null>(null);
  const [install, setInstall] = useState<InstallOutcome>({ state: "none" });
  const [cancelError, setCancelError] = useState<string | null>(null);

  useEffect(() => {
    const stops = [
      listen("software-update-state", (payload) => {
        if (isUpdateStatus(payload)) setView(viewOfStatus(payload));
      }),
      listen("software-update-progress", (payload) => {
        if (isUpdateProgress(payload)) setView((current) => (current ? applyUpdateProgress(current, payload) : current));
      }),
    ];
    softwareUpdateState().then(
      (status) => setView((current) => current ?? viewOfStatus(status)),
      (error: unknown) => setStatusError(rejectionText(error)),
    );
    const quiet = window.setTimeout(() => {
      checkSoftwareUpdate().then(
        (answer) => setCheck((current) => current ?? answer),
        () => undefined,
      );
    }, QUIET_CHECK_DELAY_MS);
    return () => {
      window.clearTimeout(quiet);
      for (const stop of stops) stop();
    };
  }, []);

  const runCheck = useCallback(async () => {
    setChecking(true);
    setCheckError(null);
    try {
      setCheck(await checkSoftwareUpdate());
    } catch (error) {
      setCheckError(rejectionText(error));
    } finally {
      setChecking(false);
    }
  }, []);

  const runInstall = useCallback(async () => {
    setInstall({ state: "running" });
    setCancelError(null);
    try {
      await installSoftwareUpdate();
      // Only a silent update answers: it is installed when the launcher closes.
      setInstall({ state: "prepared" });
    } catch (error) {
      setInstall({ state: "failed", message: rejectionText(error) });
    }
  }, []);

  const cancel = useCallback(async () => {
    setCancelError(null);
    try {
      await cancelSoftwareUpdate();
    } catch (error) {
      setCancelError(rejectionText(error));
    }
  }, []);

  return {
    view,
    statusError,
    check,
    checking,
    checkError,
    install,
    newer: check?.available ?? false,
    runCheck,
    runInstall,
    cancel,
    cancelError,
  };
}
