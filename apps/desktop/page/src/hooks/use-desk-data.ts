import { useCallback, useState } from 'react';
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

/** The form edits the first listed profile; a typed key survives only a reload of that same profile. */
export function followFirstProfile(form: ProviderForm, profiles: AssistantProfile[]): ProviderForm {
  const first = profiles[0];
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

  // Nothing is stored unless all five answers arrived.
  const loadAll = useCallback(async () => {
    const data = await loadDeskData();
    setVeluneInfo(data.veluneInfo);
    setDeskUpdate(data.deskUpdate);
    setGhosttyInfo(data.ghosttyInfo);
    setProfileList(data.profileList);
    setWorkspaceCwd(data.workspaceCwd);
    setProviderForm((form) => followFirstProfile(form, data.profileList));
  }, []);

  return {
    veluneInfo,
    deskUpdate,
    ghosttyInfo,
    profileList,
    workspaceCwd,
    setWorkspaceCwd,
    providerForm,
    setProviderForm,
    loadAll,
  };
}

export type DeskDataState = ReturnType<typeof useDeskData>;
