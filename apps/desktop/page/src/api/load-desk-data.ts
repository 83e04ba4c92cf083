import { deskApi } from './desk-api';
import type { AssistantProfile, DeskUpdate, GhosttyInfo, VeluneInfo } from './types';

export interface DeskData {
  veluneInfo: VeluneInfo;
  deskUpdate: DeskUpdate;
  ghosttyInfo: GhosttyInfo;
  profileList: AssistantProfile[];
  workspaceCwd: string;
}

/** The five queries in flight together; the first failure fails the whole load. */
export async function loadDeskData(): Promise<DeskData> {
  const [veluneInfo, deskUpdate, ghosttyInfo, profileList, workspaceCwd] = await Promise.all([
    deskApi.getVeluneInfo(),
    deskApi.checkDeskUpdate(),
    deskApi.getGhosttyInfo(),
    deskApi.getAssistantProfiles(),
    deskApi.getWorkspaceCwd(),
  ]);
  return { veluneInfo, deskUpdate, ghosttyInfo, profileList, workspaceCwd };
}
