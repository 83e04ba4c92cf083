import type { CSSProperties, KeyboardEvent, ReactNode, Ref } from 'react';

interface ActionButtonProps {
  /** The wrapped action this button starts; it is unavailable only while that action runs. */
  actionKey: string;
  busyAction: string | null;
  /** Caption while its own action runs; the normal caption stays when there is none. */
  busyCaption?: string;
  className?: string;
  /** Further reasons to disable the button. */
  disabled?: boolean;
  style?: CSSProperties;
  ref?: Ref<HTMLButtonElement>;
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
  ref,
  onClick,
  children,
}: ActionButtonProps) {
  const busy = busyAction === actionKey;
  return (
    <BusyButton ref={ref} busy={busy} className={className} style={style} disabled={disabled} onClick={onClick}>
      {busy && busyCaption ? busyCaption : children}
    </BusyButton>
  );
}

interface BusyButtonProps {
  /** Unavailable for now: shown and announced as disabled, but it keeps the focus. */
  busy: boolean;
  className?: string;
  disabled?: boolean;
  style?: CSSProperties;
  ref?: Ref<HTMLButtonElement>;
  role?: string;
  tabIndex?: number;
  onKeyDown?: (event: KeyboardEvent<HTMLButtonElement>) => void;
  onClick: () => void;
  children?: ReactNode;
  [aria: `aria-${string}`]: string | boolean | undefined;
}

/**
 * A button that is unavailable while something runs. A disabled button would drop the
 * keyboard focus into nothing the moment it is pressed; this one keeps it and ignores clicks.
 */
export function BusyButton({ busy, disabled = false, onClick, children, ...rest }: BusyButtonProps) {
  return (
    <button
      type="button"
      {...rest}
      disabled={disabled}
      aria-disabled={busy ? true : undefined}
      onClick={() => {
        if (!busy) onClick();
      }}
    >
      {children}
    </button>
  );
}
