import { deskApi } from '../../api/desk-api';
import { ActionButton } from '../../components/action-button';
import { requireLoaded, useDeskData } from '../../hooks/use-desk-data';
import { usePageActions } from '../../hooks/use-page-actions';
import { useSettingsState } from './settings-state';

type TextField = 'name' | 'apiUrl' | 'model' | 'apiKey';

const fields: ReadonlyArray<{ field: TextField; label: string }> = [
  { field: 'name', label: '名称' },
  { field: 'apiUrl', label: 'API URL' },
  { field: 'model', label: 'Model' },
  { field: 'apiKey', label: 'API Key' },
];

export function ProviderForm() {
  const { providerForm: form, setProviderForm: setForm } = useSettingsState();
  // The profile the form edits is the one the chat uses. Until a load has listed the profiles
  // there is no profile to save into.
  const { editedProfile: profile, profilesLoaded, rememberSavedProfile, loadAll } = useDeskData();
  const { busyAction, runAction } = usePageActions();
  const hasSavedKey = profile?.hasApiKey === true;

  const save = () =>
    void runAction('saveProfile', '保存 Provider', async () => {
      const saved = await deskApi.saveAssistantProfile({
        id: form.id,
        name: form.name,
        apiUrl: form.apiUrl,
        model: form.model,
        apiKey: form.apiKey,
      });
      if (typeof saved?.id === 'string') rememberSavedProfile(saved.id);
      requireLoaded(await loadAll(), ['profileList']);
    });

  return (
    <div className="card">
      <h3>助手 Provider</h3>
      {hasSavedKey && (
        <div className="notice notice-ok">已保存 API Key。重新填写 API Key 后会覆盖当前密钥。</div>
      )}
      {fields.map(({ field, label }) => {
        const id = `provider-${field}`;
        const isKey = field === 'apiKey';
        return (
          <div className="field" key={field}>
            <label htmlFor={id}>{label}</label>
            <input
              id={id}
              type={isKey ? 'password' : 'text'}
              autoComplete={isKey ? 'off' : undefined}
              value={form[field]}
              placeholder={isKey ? (hasSavedKey ? '已保存（留空保持不变）' : '输入 API Key') : undefined}
              onChange={(event) => {
                const value = event.target.value;
                setForm((current) => ({ ...current, [field]: value }));
              }}
            />
          </div>
        );
      })}
      <ActionButton
        actionKey="saveProfile"
        busyAction={busyAction}
        busyCaption="保存中…"
        className="btn btn-primary"
        disabled={!profilesLoaded}
        onClick={save}
      >
        保存
      </ActionButton>
    </div>
  );
}
