// The "Simultaneous operations" select of the batch options: "Auto" (the backend's cores, at most 4) or 1 to 8.
import { useTranslation } from 'react-i18next';
import { useAppStore } from '../../state/flows/appStore';
import {
  resolveSimultaneous,
  SIMULTANEOUS_CHOICES,
  simultaneousFromOption,
  simultaneousOptionValue,
} from '../../state/rules/planning/simultaneous';
import { Select, type SelectOption } from '../controls/Select';
import { Tooltip } from '../controls/Tooltip';

export function SimultaneousSelect() {
  const { t } = useTranslation();
  const setting = useAppStore((state) => state.settings.simultaneousOperations);
  const cores = useAppStore((state) => state.cores);
  const updateSettings = useAppStore((state) => state.updateSettings);
  const options: SelectOption[] = SIMULTANEOUS_CHOICES.map((choice) =>
    choice === 'auto'
      ? { value: 'auto', label: t('simultaneous.auto'), description: t('simultaneous.autoDescription', { count: resolveSimultaneous('auto', cores) }) }
      : { value: String(choice), label: String(choice), ...(choice === 1 ? { description: t('simultaneous.one') } : {}) },
  );
  const value = simultaneousOptionValue(setting);
  const chosen = options.find((option) => option.value === value);
  return (
    <Tooltip entry="simultaneousOperations" side="bottom">
      <Select
        label={t('simultaneous.label')}
        width={160}
        fit
        value={value}
        options={options}
        buttonText={chosen ? `${t('simultaneous.short')}: ${chosen.label}` : undefined}
        onChange={(option) => updateSettings({ simultaneousOperations: simultaneousFromOption(option) })}
      />
    </Tooltip>
  );
}
