import { createContext, useCallback, useContext, useMemo, useRef, useState, type ReactNode } from 'react';
import { loadDeskData } from '../api/load-desk-data';
import type { AssistantProfile, DeskUpdate, GhosttyInfo, VeluneInfo } from '../api/types';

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

const noProfiles: AssistantProfile[] = [];

/** The records of the last successful load, shared by every section. */
function useDeskDataState() {
  const [veluneInfo, setVeluneInfo] = useState<VeluneInfo | null>(null);
  const [deskUpdate, setDeskUpdate] = useState<DeskUpdate | null>(null);
  const [ghosttyInfo, setGhosttyInfo] = useState<GhosttyInfo | null>(null);
  const [profileList, setProfileList] = useState<AssistantProfile[]>(noProfiles);
  const [savedWorkspace, setSavedWorkspace] = useState<SavedWorkspace | null>(null);
  // A save before any load would have no id and add a second profile the form does not show.
  const [loaded, setLoaded] = useState(false);
  const [savedProfileId, setSavedProfileId] = useState<string | null>(null);
  const savedIdRef = useRef<string | null>(null);

  const rememberSavedProfile = useCallback((id: string) => {
    savedIdRef.current = id;
    setSavedProfileId(id);
  }, []);

  // Nothing is stored unless all five answers arrived.
  const loadAll = useCallback(async () => {
    const data = await loadDeskData();
    setVeluneInfo(data.veluneInfo);
    setDeskUpdate(data.deskUpdate);
    setGhosttyInfo(data.ghosttyInfo);
    setProfileList(data.profileList);
    setSavedWorkspace({ cwd: data.workspaceCwd });
    setLoaded(true);
  }, []);

  return useMemo(
    () => ({
      veluneInfo,
      deskUpdate,
      ghosttyInfo,
      /** A new list for every load that answered it: the provider form follows each one. */
      profileList,
      savedWorkspace,
      editedProfile: editedProfile(profileList, savedProfileId),
      rememberSavedProfile,
      loaded,
      loadAll,
    }),
    [veluneInfo, deskUpdate, ghosttyInfo, profileList, savedWorkspace, savedProfileId, rememberSavedProfile, loaded, loadAll],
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
