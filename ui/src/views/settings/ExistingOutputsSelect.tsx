// The "Existing outputs" select of the batch options: what Start does with files already under output names.
import { useTranslation } from 'react-i18next';
import { useAppStore } from '../../state/flows/appStore';
import { existingOutputsSetting } from '../../state/rules/planning/existingOutputs';
import type { ExistingOutputsSetting } from '../../state/rules/types';
import { Select, type SelectOption } from '../controls/Select';
import { Tooltip } from '../controls/Tooltip';

const CHOICES: readonly ExistingOutputsSetting[] = ['ask', 'replace', 'skipComplete'];

export function ExistingOutputsSelect() {
  const { t } = useTranslation();
  const value = existingOutputsSetting(useAppStore((state) => state.settings.existingOutputs));
  const updateSettings = useAppStore((state) => state.updateSettings);
  const options: SelectOption<ExistingOutputsSetting>[] = CHOICES.map((choice) => ({
    value: choice,
    label: t(`existingOutputs.${choice}`),
    description: t(`existingOutputs.${choice}Description`),
  }));
  const chosen = options.find((option) => option.value === value);
  return (
    <Tooltip entry="existingOutputs" side="bottom">
      <Select<ExistingOutputsSetting>
        label={t('existingOutputs.label')}
        width={240}
        fit
        value={value}
        options={options}
        buttonText={chosen ? `${t('existingOutputs.short')}: ${chosen.label}` : undefined}
        onChange={(choice) => updateSettings({ existingOutputs: choice })}
      />
    </Tooltip>
  );
}
