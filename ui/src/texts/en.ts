// English texts by dotted key, assembled from one table per area of the window. The help's table is not among
// them: it comes with the help view (helpTexts.ts).
import { boardArea } from './en/board';
import { commonArea } from './en/common';
import { connectionArea } from './en/connection';
import { dubbingArea } from './en/dubbing';
import { formulaArea } from './en/formula';
import { presetsArea } from './en/presets';
import { previewArea } from './en/preview';
import { reportArea } from './en/report';
import { settingsArea } from './en/settings';
import { setupArea } from './en/setup';
import { shellArea } from './en/shell';
import { throughputArea } from './en/throughput';
import { outputsArea } from './en/outputs';
import { syncArea } from './en/sync';
import { qcArea } from './en/qc';
import { channelsArea } from './en/channels';

export const en = {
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
