import { useCallback, useRef, useState } from 'react';
import { loadDeskData } from '../api/load-desk-data';
import type { AssistantProfile, DeskUpdate, GhosttyInfo, VeluneInfo } from '../api/types';

export interface ProviderForm {
  id: string;
  name: string;
  apiUrl: string;
  model: string;
  apiKey: string;
}

export const initialProviderForm: ProviderForm = {
  id: '',
  name: 'Default',
  apiUrl: 'https://api.openai.com/v1',
  model: 'gpt-4o-mini',
  apiKey: '',
};

/**
 * The profile the page edits and reports on: the one saved last from this page, which the store
 * made active and the chat therefore uses, or else the first listed.
 */
export function editedProfile(profiles: AssistantProfile[], savedId: string | null): AssistantProfile | undefined {
  return profiles.find((profile) => profile.id === savedId) ?? profiles[0];
}

/** The form follows the edited profile; a typed key survives only a reload of that same profile. */
export function followProfile(form: ProviderForm, first: AssistantProfile | undefined): ProviderForm {
  if (!first) return form;
  return {
    id: first.id,
    name: first.name,
    apiUrl: first.apiUrl,
    model: first.model,
    apiKey: form.id === first.id ? form.apiKey : '',
  };
}

/** The records of the last successful load, the workspace path text and the provider form. */
export function useDeskData() {
  const [veluneInfo, setVeluneInfo] = useState<VeluneInfo | null>(null);
  const [deskUpdate, setDeskUpdate] = useState<DeskUpdate | null>(null);
  const [ghosttyInfo, setGhosttyInfo] = useState<GhosttyInfo | null>(null);
  const [profileList, setProfileList] = useState<AssistantProfile[]>([]);
  const [workspaceCwd, setWorkspaceCwd] = useState('');
  const [providerForm, setProviderForm] = useState<ProviderForm>(initialProviderForm);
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
    setWorkspaceCwd(data.workspaceCwd);
    setLoaded(true);
    const edited = editedProfile(data.profileList, savedIdRef.current);
    setProviderForm((form) => followProfile(form, edited));
  }, []);

  return {
    veluneInfo,
    deskUpdate,
    ghosttyInfo,
    profileList,
    workspaceCwd,
    setWorkspaceCwd,
    editedProfile: editedProfile(profileList, savedProfileId),
    providerForm,
    setProviderForm,
    rememberSavedProfile,
    loaded,
    loadAll,
  };
}

export type DeskDataState = ReturnType<typeof useDeskData>;
