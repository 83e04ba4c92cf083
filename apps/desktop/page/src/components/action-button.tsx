import type { CSSProperties, ReactNode } from 'react';

interface ActionButtonProps {
  /** The wrapped action this button starts; it is disabled only while that action runs. */
  actionKey: string;
  busyAction: string | null;
  /** Caption while its own action runs; the normal caption stays when there is none. */
  busyCaption?: string;
  className?: string;
  /** Further reasons to disable the button. */
  disabled?: boolean;
  style?: CSSProperties;
  onClick: () => void;
  children: ReactNode;
}

export function ActionButton({
  actionKey,
  busyAction,
  busyCaption,
  className = 'btn',
  disabled = false,
  style,
  onClick,
  children,
}: ActionButtonProps) {
  const busy = busyAction === actionKey;
  return (
    <button type="button" className={className} style={style} disabled={busy || disabled} onClick={onClick}>
      {busy && busyCaption ? busyCaption : children}
    </button>
  );
}
