import { deskApi } from './desk-api';
import type { AssistantProfile, DeskUpdate, GhosttyInfo, VeluneInfo } from './types';

export interface DeskData {
  veluneInfo: VeluneInfo;
  deskUpdate: DeskUpdate;
  ghosttyInfo: GhosttyInfo;
  profileList: AssistantProfile[];
  workspaceCwd: string;
}

/**
 * The five queries in flight together. The load ends only once all five have answered, so the
 * action that waits on it stays busy while any of them still runs in the core; then the first
 * failure, in query order, fails the whole load.
 */
export async function loadDeskData(): Promise<DeskData> {
  const answers = await Promise.allSettled([
    deskApi.getVeluneInfo(),
    deskApi.checkDeskUpdate(),
    deskApi.getGhosttyInfo(),
    deskApi.getAssistantProfiles(),
    deskApi.getWorkspaceCwd(),
  ]);
  for (const answer of answers) {
    if (answer.status === 'rejected') throw answer.reason;
  }
  const [veluneInfo, deskUpdate, ghosttyInfo, profileList, workspaceCwd] = answers.map(
    (answer) => (answer as PromiseFulfilledResult<unknown>).value,
  ) as [VeluneInfo, DeskUpdate, GhosttyInfo, AssistantProfile[], string];
  return { veluneInfo, deskUpdate, ghosttyInfo, profileList, workspaceCwd };
}
