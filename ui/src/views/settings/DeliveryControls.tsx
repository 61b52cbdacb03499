// The delivery profile of the batch: the loudness its outputs are judged by (none, a broadcaster's or platform's,
// or typed), and with one whether a track that misses it is only measured or brought to it by one gain.
import { useTranslation } from 'react-i18next';
import { useAppStore } from '../../state/flows/appStore';
import { deliveryProfileOf, loudnessSettingOf, PROFILE_CHOICES } from '../../state/rules/planning/loudness';
import type { CustomProfileSettings, DeliveryProfileSetting, LoudnessSetting } from '../../state/rules/types';
import { NumberStepper } from '../controls/NumberStepper';
import { Select, type SelectOption } from '../controls/Select';
import { Tooltip } from '../controls/Tooltip';
import './DubbingControls.css';

const LOUDNESS_CHOICES: readonly LoudnessSetting[] = ['measure', 'normalise'];
const halfStep = (value: number, direction: 1 | -1) => Math.round((value + direction * 0.5) * 10) / 10;

export function DeliveryRow() {
  const { t } = useTranslation();
  const settings = useAppStore((state) => state.settings);
  const updateSettings = useAppStore((state) => state.updateSettings);
  const profile = deliveryProfileOf(settings);
  const chosen: DeliveryProfileSetting = profile?.id ?? 'none';
  const loudness = loudnessSettingOf(settings.loudness);
  const profileOptions: SelectOption<DeliveryProfileSetting>[] = PROFILE_CHOICES.map((choice) => ({
    value: choice,
    label: t(`qc.profile.${choice}`),
    description: t(`qc.profile.${choice}Description`),
  }));
  const loudnessOptions: SelectOption<LoudnessSetting>[] = LOUDNESS_CHOICES.map((choice) => ({
    value: choice,
    label: t(`qc.${choice}`),
    description: t(`qc.${choice}Description`),
  }));
  const custom = (change: Partial<CustomProfileSettings>) => {
    const current = profile ?? { targetLufs: -23, toleranceLu: 1, truePeakCeilingDbtp: -1 };
    const { targetLufs, toleranceLu, truePeakCeilingDbtp } = current;
    updateSettings({ customProfile: { targetLufs, toleranceLu, truePeakCeilingDbtp, ...change } });
  };
  return (
    <div className="settings-row dubbing-row delivery-row">
      <Tooltip entry="deliveryProfileSetting" side="bottom">
        <span className="settings-row-label">{t('qc.profileLabel')}</span>
      </Tooltip>
      <Select<DeliveryProfileSetting>
        label={t('qc.profileLabel')}
        width={230}
        fit
        value={chosen}
        options={profileOptions}
        onChange={(value) => updateSettings({ deliveryProfile: value })}
      />
      {profile?.id === 'custom' ? (
        <>
          <span className="settings-row-label">{t('qc.target')}</span>
          <NumberStepper label={t('qc.target')} value={profile.targetLufs} min={-60} max={0} stepOf={halfStep} onChange={(value) => custom({ targetLufs: value })} />
          <span className="settings-row-label">{t('qc.tolerance')}</span>
          <NumberStepper label={t('qc.tolerance')} value={profile.toleranceLu} min={0.1} max={10} stepOf={halfStep} onChange={(value) => custom({ toleranceLu: value })} />
          <span className="settings-row-label">{t('qc.ceiling')}</span>
          <NumberStepper label={t('qc.ceiling')} value={profile.truePeakCeilingDbtp} min={-20} max={0} stepOf={halfStep} onChange={(value) => custom({ truePeakCeilingDbtp: value })} />
        </>
      ) : null}
      {profile !== null ? (
        <>
          <Tooltip entry="loudnessSetting" side="bottom">
            <span className="settings-row-label">{t('qc.loudnessLabel')}</span>
          </Tooltip>
          <Select<LoudnessSetting>
            label={t('qc.loudnessLabel')}
            width={160}
            fit
            value={loudness}
            options={loudnessOptions}
            onChange={(value) => updateSettings({ loudness: value })}
          />
        </>
      ) : null}
    </div>
  );
}
