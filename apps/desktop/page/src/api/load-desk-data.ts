import { deskApi } from './desk-api';
import { errorText } from './error-text';
import type { AssistantProfile, CliSettings, DeskUpdate, GhosttyInfo, VeluneInfo } from './types';

/** The records of the first screen, one query each. */
export interface DeskRecords {
  veluneInfo: VeluneInfo;
  deskUpdate: DeskUpdate;
  ghosttyInfo: GhosttyInfo;
  profileList: AssistantProfile[];
  workspaceCwd: string;
  cliSettings: CliSettings;
}

export type LoadPart = keyof DeskRecords;

const queries: { [K in LoadPart]: () => Promise<DeskRecords[K]> } = {
  veluneInfo: deskApi.getVeluneInfo,
  deskUpdate: deskApi.checkDeskUpdate,
  ghosttyInfo: deskApi.getGhosttyInfo,
  profileList: deskApi.getAssistantProfiles,
  workspaceCwd: deskApi.getWorkspaceCwd,
  cliSettings: deskApi.getCliSettings,
};

export const loadParts = Object.keys(queries) as LoadPart[];

/** What each query does, as the user reads it in front of "失败". */
export const loadPartNames: Record<LoadPart, string> = {
  veluneInfo: 'velune 信息读取',
  deskUpdate: 'Desk 更新检查',
  ghosttyInfo: 'Ghostty 检测',
  profileList: '助手 Provider 读取',
  workspaceCwd: '工作区读取',
  cliSettings: 'CLI 设置读取',
};

export interface LoadFailure {
  part: LoadPart;
  error: string;
}

export type StoreAnswer = <K extends LoadPart>(part: K, value: DeskRecords[K]) => void;

/**
 * Starts the queries at once and hands each answer to `store`, each failure to `failed`, as it
 * arrives, so that one slow or unreachable server holds back nothing else. Resolves once all have
 * answered, with the failures in query order; it never rejects.
 */
export async function loadDeskData(
  store: StoreAnswer,
  parts: readonly LoadPart[] = loadParts,
  failed: (failure: LoadFailure) => void = () => undefined,
): Promise<LoadFailure[]> {
  const answers = await Promise.all(
    parts.map(<K extends LoadPart>(part: K) =>
      queries[part]().then(
        (value): LoadFailure | null => {
          store(part, value);
          return null;
        },
        (error: unknown): LoadFailure => {
          const failure = { part, error: errorText(error) };
          failed(failure);
          return failure;
        },
      ),
    ),
  );
  return answers.filter((answer): answer is LoadFailure => answer !== null);
}

/** The failures in one line: each part's name and the core's error text. */
export function failureText(failures: readonly LoadFailure[]): string {
  return failures.map(({ part, error }) => `${loadPartNames[part]}：${error}`).join('；');
}
