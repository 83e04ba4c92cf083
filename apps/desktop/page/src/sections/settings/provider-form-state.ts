import type { AssistantProfile } from '../../api/types';

export interface ProviderFormFields {
  id: string;
  name: string;
  apiUrl: string;
  model: string;
  apiKey: string;
}

export const initialProviderForm: ProviderFormFields = {
  id: '',
  name: 'Default',
  apiUrl: 'https://api.openai.com/v1',
  model: 'gpt-4o-mini',
  apiKey: '',
};

/** The form follows the edited profile; a typed key survives only a reload of that same profile. */
export function followProfile(form: ProviderFormFields, edited: AssistantProfile | undefined): ProviderFormFields {
  if (!edited) return form;
  return {
    id: edited.id,
    name: edited.name,
    apiUrl: edited.apiUrl,
    model: edited.model,
    apiKey: form.id === edited.id ? form.apiKey : '',
  };
}
