// Russian texts: the same keys as the English table, plus the Russian plural forms.
import type { en } from './en';
import { boardArea } from './ru/board';
import { commonArea } from './ru/common';
import { connectionArea } from './ru/connection';
import { dubbingArea } from './ru/dubbing';
import { formulaArea } from './ru/formula';
import { presetsArea } from './ru/presets';
import { previewArea } from './ru/preview';
import { reportArea } from './ru/report';
import { settingsArea } from './ru/settings';
import { setupArea } from './ru/setup';
import { shellArea } from './ru/shell';
import { throughputArea } from './ru/throughput';
import { outputsArea } from './ru/outputs';
import { syncArea } from './ru/sync';
import { qcArea } from './ru/qc';
import { channelsArea } from './ru/channels';
import type { RussianTexts } from './types';

export const ru: RussianTexts<typeof en> = {
  ...commonArea,
  ...shellArea,
  ...connectionArea,
  ...boardArea,
  ...formulaArea,
  ...settingsArea,
  ...throughputArea,
  ...outputsArea,
  ...presetsArea,
  ...previewArea,
  ...setupArea,
  ...reportArea,
  ...dubbingArea,
  ...syncArea,
  ...qcArea,
  ...channelsArea,
};
