// The settings of each token, as shown inside its chip's pop-over. Every edit is written to the store at once.
import { useId, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { defaultNameProcessing } from '../../state/rules/settings';
import { COUNTER_LIMITS } from '../../state/rules/settings';
import { useAppStore } from '../../state/flows/appStore';
import type { NameProcessingSettings, TokenSettings, TokenSettingsGroup } from '../../state/rules/types';
import { NumberStepper } from '../controls/NumberStepper';
import { Select, type SelectOption } from '../controls/Select';

type Update<G extends TokenSettingsGroup> = (patch: Partial<TokenSettings[G]>) => void;

function useGroup<G extends TokenSettingsGroup>(group: G): [Partial<TokenSettings[G]>, Update<G>] {
  // A loaded preset is applied as it is, so a group may be missing or hold anything.
  const value = useAppStore((state) => (state.settings.tokenSettings as Partial<TokenSettings> | undefined)?.[group]);
  const updateTokenSettings = useAppStore((state) => state.updateTokenSettings);
  const safe = (typeof value === 'object' && value !== null ? value : {}) as Partial<TokenSettings[G]>;
  return [safe, (patch) => updateTokenSettings(group, patch)];
}

/** One labelled row; `control` receives the id its label points at. */
function Field({ label, children }: { label: string; children: (id: string) => ReactNode }) {
  const id = useId();
  return (
    <div className="token-field">
      <label className="token-field-label" htmlFor={id}>
        {label}
      </label>
      <div className="token-field-control">{children(id)}</div>
    </div>
  );
}

function options<V extends string>(values: readonly V[], labelOf: (value: V) => string): SelectOption<V>[] {
  return values.map((value) => ({ value, label: labelOf(value) }));
}

function TextField({ id, value, placeholder, onChange, disabled, label, width }: {
  id?: string;
  value: unknown;
  placeholder?: string;
  onChange(text: string): void;
  disabled?: boolean;
  label?: string;
  width?: number;
}) {
  return (
    <input
      id={id}
      className="token-text"
      type="text"
      spellCheck={false}
      value={typeof value === 'string' ? value : ''}
      placeholder={placeholder}
      aria-label={label}
      disabled={disabled}
      style={width ? { width } : undefined}
      onChange={(event) => onChange(event.target.value)}
    />
  );
}

function NameProcessingEditor({ group }: { group: 'video' | 'audio' }) {
  const { t } = useTranslation();
  const [settings, update] = useGroup(group);
  const replace = (typeof settings.replace === 'object' && settings.replace !== null
    ? settings.replace
    : { from: '', to: '' }) as NameProcessingSettings['replace'];
  const replaceOn = replace.enabled === true;
  // The replacement travels as one record: an edit of one member keeps the others as they are.
  const updateReplace = (patch: Partial<NameProcessingSettings['replace']>) => update({ replace: { ...replace, ...patch } });
  const spaceOptions = options([' ', '_', '-', '.', ''] as const, (value) =>
    t(`tokenSettings.replaceSpacesOptions.${{ ' ': 'space', _: 'underscore', '-': 'dash', '.': 'dot', '': 'strip' }[value]}`),
  );
  return (
    <>
      <label className="token-check">
        <input type="checkbox" checked={settings.wrapInParens === true} onChange={(event) => update({ wrapInParens: event.target.checked })} />
        {t('tokenSettings.wrapInParens')}
      </label>
      <Field label={t('tokenSettings.replaceSpaces')}>
        {(id) => (
          <Select
            id={id}
            label={t('tokenSettings.replaceSpaces')}
            value={settings.replaceSpaces ?? null}
            options={spaceOptions}
            onChange={(value) => update({ replaceSpaces: value })}
          />
        )}
      </Field>
      <label className="token-check">
        <input type="checkbox" checked={replaceOn} onChange={(event) => updateReplace({ enabled: event.target.checked })} />
        {t('tokenSettings.replace')}
      </label>
      <div className="token-replace">
        <TextField
          label={t('tokenSettings.replaceFrom')}
          placeholder="_"
          value={replace.from}
          disabled={!replaceOn}
          onChange={(from) => updateReplace({ from })}
        />
        <span className="token-replace-arrow" aria-hidden="true">
          →
        </span>
        <TextField
          label={t('tokenSettings.replaceTo')}
          placeholder=" "
          value={replace.to}
          disabled={!replaceOn}
          onChange={(to) => updateReplace({ to })}
        />
      </div>
      <div className="token-actions">
        <button type="button" className="btn btn-ghost token-reset" onClick={() => update(defaultNameProcessing)}>
          {t('tokenSettings.reset')}
        </button>
      </div>
    </>
  );
}

function SeparatorEditor() {
  const { t } = useTranslation();
  const [settings, update] = useGroup('separator');
  const names = { _: 'underscore', '-': 'dash', ' ': 'space', '.': 'dot', '': 'empty' } as const;
  return (
    <Field label={t('tokenSettings.sepChar')}>
      {(id) => (
        <Select
          id={id}
          label={t('tokenSettings.sepChar')}
          value={settings.char ?? null}
          options={options(['_', '-', ' ', '.', ''] as const, (value) => t(`tokenSettings.sepChars.${names[value]}`))}
          onChange={(char) => update({ char })}
        />
      )}
    </Field>
  );
}

function CounterEditor() {
  const { t } = useTranslation();
  const [settings, update] = useGroup('counter');
  const scopes = ['per-task', 'per-plan', 'per-source-video', 'per-source-audio'] as const;
  const stepper = (field: 'start' | 'step' | 'padding', key: string) => (
    <Field label={t(key)}>
      {(id) => (
        <NumberStepper
          id={id}
          label={t(key)}
          value={typeof settings[field] === 'number' ? settings[field] : COUNTER_LIMITS[field].min}
          min={COUNTER_LIMITS[field].min}
          max={COUNTER_LIMITS[field].max}
          onChange={(value) => update({ [field]: value })}
        />
      )}
    </Field>
  );
  return (
    <>
      {stepper('start', 'tokenSettings.counterStart')}
      {stepper('step', 'tokenSettings.counterStep')}
      {stepper('padding', 'tokenSettings.counterPadding')}
      <Field label={t('tokenSettings.counterScope')}>
        {(id) => (
          <Select
            id={id}
            label={t('tokenSettings.counterScope')}
            value={settings.scope ?? null}
            options={options(scopes, (value) => t(`tokenSettings.counterScopes.${value}`))}
            onChange={(scope) => update({ scope })}
          />
        )}
      </Field>
    </>
  );
}

function TodayEditor() {
  const { t } = useTranslation();
  const [settings, update] = useGroup('today');
  const formats = ['YYyMMmDDd', 'YYYY-MM-DD', 'DD-MM-YYYY', 'YYYYMMDD', 'custom'] as const;
  return (
    <>
      <Field label={t('tokenSettings.todayFormat')}>
        {(id) => (
          <Select
            id={id}
            label={t('tokenSettings.todayFormat')}
            value={settings.format ?? null}
            options={options(formats, (value) => t(`tokenSettings.todayFormats.${value}`))}
            onChange={(format) => update({ format })}
          />
        )}
      </Field>
      {settings.format === 'custom' ? (
        <Field label={t('tokenSettings.todayCustomFormat')}>
          {(id) => (
            <TextField id={id} placeholder="YYYY-MM-DD" value={settings.customFormat} onChange={(customFormat) => update({ customFormat })} />
          )}
        </Field>
      ) : null}
    </>
  );
}

function DurationEditor() {
  const { t } = useTranslation();
  const [settings, update] = useGroup('duration');
  return (
    <>
      <Field label={t('tokenSettings.durationFormat')}>
        {(id) => (
          <Select
            id={id}
            label={t('tokenSettings.durationFormat')}
            value={settings.format ?? null}
            options={options(['hms', 'mmss', 'seconds'] as const, (value) => t(`tokenSettings.durationFormats.${value}`))}
            onChange={(format) => update({ format })}
          />
        )}
      </Field>
      <Field label={t('tokenSettings.durationSource')}>
        {(id) => (
          <Select
            id={id}
            label={t('tokenSettings.durationSource')}
            value={settings.source ?? null}
            options={options(['video', 'audio', 'effective'] as const, (value) => t(`tokenSettings.durationSources.${value}`))}
            onChange={(source) => update({ source })}
          />
        )}
      </Field>
    </>
  );
}

function FpsEditor() {
  const { t } = useTranslation();
  const [settings, update] = useGroup('fps');
  return (
    <Field label={t('tokenSettings.fpsFormat')}>
      {(id) => (
        <Select
          id={id}
          label={t('tokenSettings.fpsFormat')}
          value={settings.format ?? null}
          options={options(['plain', 'with_suffix', 'decimal'] as const, (value) => t(`tokenSettings.fpsFormats.${value}`))}
          onChange={(format) => update({ format })}
        />
      )}
    </Field>
  );
}

function PrjNameEditor() {
  const { t } = useTranslation();
  const [settings, update] = useGroup('prjName');
  const modes = ['levelsUp0', 'levelsUp1', 'levelsUp2', 'custom'] as const;
  return (
    <>
      <Field label={t('tokenSettings.prjMode')}>
        {(id) => (
          <Select
            id={id}
            label={t('tokenSettings.prjMode')}
            value={settings.mode ?? null}
            options={options(modes, (value) => t(`tokenSettings.prjModes.${value}`))}
            onChange={(mode) => update({ mode })}
          />
        )}
      </Field>
      {settings.mode !== 'custom' ? (
        <Field label={t('tokenSettings.prjSource')}>
          {(id) => (
            <Select
              id={id}
              label={t('tokenSettings.prjSource')}
              value={settings.sourceFile ?? null}
              options={options(['video', 'audio'] as const, (value) => t(`tokenSettings.prjSources.${value}`))}
              onChange={(sourceFile) => update({ sourceFile })}
            />
          )}
        </Field>
      ) : null}
      <Field label={t('tokenSettings.prjCustomText')}>
        {(id) => <TextField id={id} placeholder="NAME" value={settings.customText} onChange={(customText) => update({ customText })} />}
      </Field>
    </>
  );
}

function CustomTextEditor({ group }: { group: 'customText1' | 'customText2' }) {
  const { t } = useTranslation();
  const [settings, update] = useGroup(group);
  return (
    <Field label={t('tokenSettings.customText')}>
      {(id) => <TextField id={id} value={settings.text} onChange={(text) => update({ text })} width={180} />}
    </Field>
  );
}

/** The editor of a token, or null for an id without settings. */
export function TokenEditor({ tokenId }: { tokenId: string }) {
  switch (tokenId) {
    case 'video':
    case 'audio':
      return <NameProcessingEditor group={tokenId} />;
    case 'separator':
      return <SeparatorEditor />;
    case 'counter':
      return <CounterEditor />;
    case 'today':
      return <TodayEditor />;
    case 'duration':
      return <DurationEditor />;
    case 'fps':
      return <FpsEditor />;
    case 'prjName':
      return <PrjNameEditor />;
    case 'customText1':
    case 'customText2':
      return <CustomTextEditor group={tokenId} />;
    default:
      return null;
  }
}
