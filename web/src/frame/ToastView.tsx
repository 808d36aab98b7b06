import type { ToastKind } from "./toast";

export interface Toast {
  text: string;
  kind: ToastKind;
  durationMs: number;
}

const TOAST_COLOURS: Record<ToastKind, string> = {
  success: "#1b5e20",
  warn: "#b45309",
  error: "#8b1a1a",
  info: "#14213d",
};

/** The one toast of the main window, at the top right; a click dismisses it. */
export function ToastView({ toast, onDismiss }: { toast: Toast | null; onDismiss: () => void }) {
  if (!toast) return null;
  return (
    <div
      role={toast.kind === "error" || toast.kind === "warn" ? "alert" : "status"}
      data-testid="toast"
      data-kind={toast.kind}
      onClick={onDismiss}
      style={{
        position: "fixed",
        top: 16,
        right: 16,
        maxWidth: 360,
        zIndex: 1000,
        background: TOAST_COLOURS[toast.kind],
        color: "#ffffff",
        padding: "10px 14px",
        borderRadius: 10,
        boxShadow: "0 6px 24px rgba(0, 0, 0, 0.25)",
        fontSize: 14,
        cursor: "pointer",
        overflowWrap: "anywhere",
      }}
    >
      {toast.text}
    </div>
  );
}
