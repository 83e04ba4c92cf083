import { createContext, useCallback, useContext, useMemo, useRef, useState, type ReactNode } from 'react';
import {
  failureText,
  loadDeskData,
  loadParts,
  type DeskRecords,
  type LoadFailure,
  type LoadPart,
} from '../api/load-desk-data';
import type { AssistantProfile } from '../api/types';

/** The workspace as the core last reported it; a new record for every answer, even an unchanged path. */
export interface SavedWorkspace {
  cwd: string;
}

/**
 * The profile the page edits and reports on: the one saved last from this page, which the store
 * made active and the chat therefore uses, or else the first listed.
 */
export function editedProfile(profiles: AssistantProfile[], savedId: string | null): AssistantProfile | undefined {
  return profiles.find((profile) => profile.id === savedId) ?? profiles[0];
}

/** Fails with the failures among `parts` (all of them when not given), named part by part. */
export function requireLoaded(failures: readonly LoadFailure[], parts?: readonly LoadPart[]): void {
  const relevant = parts ? failures.filter((failure) => parts.includes(failure.part)) : failures;
  if (relevant.length > 0) throw new Error(failureText(relevant));
}

type Stored = Omit<Partial<DeskRecords>, 'workspaceCwd'> & { savedWorkspace?: SavedWorkspace };
type Failures = Partial<Record<LoadPart, string>>;

const noProfiles: AssistantProfile[] = [];

function withoutPart(failures: Failures, part: LoadPart): Failures {
  if (!(part in failures)) return failures;
  const rest = { ...failures };
  delete rest[part];
  return rest;
}

/** The last answer of each first-screen query, shared by every section, and the parts whose last query failed. */
function useDeskDataState() {
  const [stored, setStored] = useState<Stored>({});
  const [failures, setFailures] = useState<Failures>({});
  const [savedProfileId, setSavedProfileId] = useState<string | null>(null);
  const savedIdRef = useRef<string | null>(null);
  // Loads may overlap (a refresh during a save's reload): a part keeps the answer of the latest
  // load that answered it, whatever order the answers come in.
  const loads = useRef(0);
  const settledBy = useRef<Partial<Record<LoadPart, number>>>({});

  const rememberSavedProfile = useCallback((id: string) => {
    savedIdRef.current = id;
    setSavedProfileId(id);
  }, []);

  const load = useCallback((parts: readonly LoadPart[]) => {
    const load = ++loads.current;
    const settles = (part: LoadPart) => {
      if ((settledBy.current[part] ?? 0) > load) return false;
      settledBy.current[part] = load;
      return true;
    };
    return loadDeskData(
      (part, value) => {
        if (!settles(part)) return;
        setStored((last) =>
          part === 'workspaceCwd'
            ? { ...last, savedWorkspace: { cwd: value as string } }
            : { ...last, [part]: value },
        );
        setFailures((last) => withoutPart(last, part));
      },
      parts,
      ({ part, error }) => {
        if (settles(part)) setFailures((last) => ({ ...last, [part]: error }));
      },
    );
  }, []);

  /** The six queries; resolves with the failures once all have answered, never rejects. */
  const loadAll = useCallback(() => load(loadParts), [load]);
  /** Reads the CLI's settings again, after a save. */
  const reloadCliSettings = useCallback(() => load(['cliSettings']), [load]);

  const profileList = stored.profileList ?? noProfiles;
  return useMemo(
    () => ({
      veluneInfo: stored.veluneInfo ?? null,
      deskUpdate: stored.deskUpdate ?? null,
      ghosttyInfo: stored.ghosttyInfo ?? null,
      cliSettings: stored.cliSettings ?? null,
      /** A new list for every answer: the provider form follows each one. */
      profileList,
      savedWorkspace: stored.savedWorkspace ?? null,
      failures,
      editedProfile: editedProfile(profileList, savedProfileId),
      rememberSavedProfile,
      /** A load has listed the profiles; until then there is no profile to save into. */
      profilesLoaded: stored.profileList !== undefined,
      loadAll,
      reloadCliSettings,
    }),
    [stored, profileList, failures, savedProfileId, rememberSavedProfile, loadAll, reloadCliSettings],
  );
}

export type DeskData = ReturnType<typeof useDeskDataState>;

const DeskDataContext = createContext<DeskData | null>(null);

export function DeskDataProvider({ children }: { children: ReactNode }) {
  return <DeskDataContext value={useDeskDataState()}>{children}</DeskDataContext>;
}

export function useDeskData(): DeskData {
  const data = useContext(DeskDataContext);
  if (!data) throw new Error('useDeskData outside DeskDataProvider');
  return data;
}
