import { loadPartNames, type LoadPart } from '../api/load-desk-data';
import { useDeskData } from '../hooks/use-desk-data';

/** Says, where the part is shown, that its last query failed and why; nothing while it has not. */
export function LoadFailureNote({ part, className = 'load-failure' }: { part: LoadPart; className?: string }) {
  const error = useDeskData().failures[part];
  if (error === undefined) return null;
  return (
    <p className={className}>
      {loadPartNames[part]}失败：{error}
    </p>
  );
}
