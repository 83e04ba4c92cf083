import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from 'react';
import type { AssistantProfile } from '../../api/types';
import { useDeskData } from '../../hooks/use-desk-data';
import { followProfile, initialProviderForm, type ProviderFormFields } from './provider-form-state';
import type { SettingsTabId } from './settings-tables';

interface TypedForm {
  fields: ProviderFormFields;
  /** The profile list the fields were typed against: a newer list replaces the edit. */
  against: AssistantProfile[];
}

function useSettingsStateValue() {
  const { profileList, editedProfile } = useDeskData();
  const [settingsTab, setSettingsTab] = useState<SettingsTabId>('permissions');
  const [permissionMode, setPermissionMode] = useState('default');
  const [browserEnabled, setBrowserEnabled] = useState(true);
  const [typed, setTyped] = useState<TypedForm>({ fields: initialProviderForm, against: profileList });

  const providerForm = typed.against === profileList ? typed.fields : followProfile(typed.fields, editedProfile);
  const setProviderForm = useCallback(
    (update: (form: ProviderFormFields) => ProviderFormFields) =>
      setTyped((last) => {
        const shown = last.against === profileList ? last.fields : followProfile(last.fields, editedProfile);
        return { fields: update(shown), against: profileList };
      }),
    [profileList, editedProfile],
  );

  return useMemo(
    () => ({
      settingsTab,
      setSettingsTab,
      permissionMode,
      setPermissionMode,
      browserEnabled,
      setBrowserEnabled,
      providerForm,
      setProviderForm,
    }),
    [settingsTab, permissionMode, browserEnabled, providerForm, setProviderForm],
  );
}

export type SettingsState = ReturnType<typeof useSettingsStateValue>;

const SettingsStateContext = createContext<SettingsState | null>(null);

/** The settings section's state: it outlives the view, so the shown tab and typed fields survive a visit elsewhere. */
export function SettingsStateProvider({ children }: { children: ReactNode }) {
  return <SettingsStateContext value={useSettingsStateValue()}>{children}</SettingsStateContext>;
}

export function useSettingsState(): SettingsState {
  const state = useContext(SettingsStateContext);
  if (!state) throw new Error('useSettingsState outside SettingsStateProvider');
  return state;
}
