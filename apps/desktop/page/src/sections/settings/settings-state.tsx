import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from 'react';
import type { AssistantProfile, CliSettings } from '../../api/types';
import { useDeskData } from '../../hooks/use-desk-data';
import { followProfile, initialProviderForm, type ProviderFormFields } from './provider-form-state';
import type { SettingsTabId } from './settings-tables';

interface TypedForm {
  fields: ProviderFormFields;
  /** The profile list the fields were typed against: a newer list replaces the edit. */
  against: AssistantProfile[];
}

interface SavingSetting {
  change: Partial<CliSettings>;
  /** The settings read before the save: a newer read shows what the files hold instead. */
  against: CliSettings | null;
}

function useSettingsStateValue() {
  const { profileList, editedProfile, cliSettings } = useDeskData();
  const [settingsTab, setSettingsTab] = useState<SettingsTabId>('permissions');
  // A toggle shows the value being saved until the files are read again, then what they hold.
  const [saving, setSaving] = useState<SavingSetting | null>(null);
  const shown = saving && saving.against === cliSettings ? { ...cliSettings, ...saving.change } : cliSettings;
  const showSaving = useCallback(
    (change: Partial<CliSettings> | null) => setSaving(change && { change, against: cliSettings }),
    [cliSettings],
  );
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
      /** The selected permission mode, or null while the files have not been read. */
      permissionMode: shown?.permissionMode ?? null,
      browserEnabled: shown?.browserEnabled ?? null,
      showSaving,
      providerForm,
      setProviderForm,
    }),
    [settingsTab, shown?.permissionMode, shown?.browserEnabled, showSaving, providerForm, setProviderForm],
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
