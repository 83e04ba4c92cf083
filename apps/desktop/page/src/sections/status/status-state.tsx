import { createContext, useContext, useMemo, useState, type ReactNode } from 'react';

function useStatusStateValue() {
  // The output of the last maintenance run that succeeded; empty hides its block.
  const [maintenanceOutput, setMaintenanceOutput] = useState('');
  return useMemo(() => ({ maintenanceOutput, setMaintenanceOutput }), [maintenanceOutput]);
}

export type StatusState = ReturnType<typeof useStatusStateValue>;

const StatusStateContext = createContext<StatusState | null>(null);

/** The status section's state, kept while another section is shown. */
export function StatusStateProvider({ children }: { children: ReactNode }) {
  return <StatusStateContext value={useStatusStateValue()}>{children}</StatusStateContext>;
}

export function useStatusState(): StatusState {
  const state = useContext(StatusStateContext);
  if (!state) throw new Error('useStatusState outside StatusStateProvider');
  return state;
}
