// The settings of each token, as shown inside its chip's pop-over, and the pop-over. Every edit is written to the
// store at once.
import { useLayoutEffect, useRef, useState, type CSSProperties, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { defaultNameProcessing } from '../../state/rules/settings/settings';
import { COUNTER_LIMITS } from '../../state/rules/settings/settings';
import type { NameProcessingSettings } from '../../state/rules/types';
import { NumberStepper } from '../controls/NumberStepper';
import { coloursOfToken } from '../tokenColours';
import { Field, SelectField, TextField, useGroup } from './tokenFields';
import './TokenEditors.css';

function NameProcessingEditor({ group }: { group: 'video' | 'audio' }) {
  const { t } = useTranslation();
  const [settings, update] = useGroup(group);
  const replace = (typeof settings.replace === 'object' && settings.replace !== null
    ? settings.replace
    : { from: '', to: '' }) as NameProcessingSettings['replace'];
  const replaceOn = replace.enabled === true;
  // The replacement travels as one record: an edit of one member keeps the others as they are.
  const updateReplace = (patch: Partial<NameProcessingSettings['replace']>) => update({ replace: { ...replace, ...patch } });
  const spaceNames = { ' ': 'space', _: 'underscore', '-': 'dash', '.': 'dot', '': 'strip' } as const;
  return (
    <>
      <label className="token-check">
        <input type="checkbox" checked={settings.wrapInParens === true} onChange={(event) => update({ wrapInParens: event.target.checked })} />
        {t('tokenSettings.wrapInParens')}
      </label>
      <SelectField
        label={t('tokenSettings.replaceSpaces')}
        value={settings.replaceSpaces}
        values={[' ', '_', '-', '.', ''] as const}
        labelOf={(value) => t(`tokenSettings.replaceSpacesOptions.${spaceNames[value]}`)}
        onChange={(value) => update({ replaceSpaces: value })}
      />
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
    <SelectField
      label={t('tokenSettings.sepChar')}
      value={settings.char}
      values={['_', '-', ' ', '.', ''] as const}
      labelOf={(value) => t(`tokenSettings.sepChars.${names[value]}`)}
      onChange={(char) => update({ char })}
    />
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
      <SelectField
        label={t('tokenSettings.counterScope')}
        value={settings.scope}
        values={scopes}
        labelOf={(value) => t(`tokenSettings.counterScopes.${value}`)}
        onChange={(scope) => update({ scope })}
      />
    </>
  );
}

function TodayEditor() {
  const { t } = useTranslation();
  const [settings, update] = useGroup('today');
  const formats = ['YYyMMmDDd', 'YYYY-MM-DD', 'DD-MM-YYYY', 'YYYYMMDD', 'custom'] as const;
  return (
    <>
      <SelectField
        label={t('tokenSettings.todayFormat')}
        value={settings.format}
        values={formats}
        labelOf={(value) => t(`tokenSettings.todayFormats.${value}`)}
        onChange={(format) => update({ format })}
      />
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
      <SelectField
        label={t('tokenSettings.durationFormat')}
        value={settings.format}
        values={['hms', 'mmss', 'seconds'] as const}
        labelOf={(value) => t(`tokenSettings.durationFormats.${value}`)}
        onChange={(format) => update({ format })}
      />
      <SelectField
        label={t('tokenSettings.durationSource')}
        value={settings.source}
        values={['video', 'audio', 'effective'] as const}
        labelOf={(value) => t(`tokenSettings.durationSources.${value}`)}
        onChange={(source) => update({ source })}
      />
    </>
  );
}

function FpsEditor() {
  const { t } = useTranslation();
  const [settings, update] = useGroup('fps');
  return (
    <SelectField
      label={t('tokenSettings.fpsFormat')}
      value={settings.format}
      values={['plain', 'with_suffix', 'decimal'] as const}
      labelOf={(value) => t(`tokenSettings.fpsFormats.${value}`)}
      onChange={(format) => update({ format })}
    />
  );
}

function PrjNameEditor() {
  const { t } = useTranslation();
  const [settings, update] = useGroup('prjName');
  const modes = ['levelsUp0', 'levelsUp1', 'levelsUp2', 'custom'] as const;
  return (
    <>
      <SelectField
        label={t('tokenSettings.prjMode')}
        value={settings.mode}
        values={modes}
        labelOf={(value) => t(`tokenSettings.prjModes.${value}`)}
        onChange={(mode) => update({ mode })}
      />
      {settings.mode !== 'custom' ? (
        <SelectField
          label={t('tokenSettings.prjSource')}
          value={settings.sourceFile}
          values={['video', 'audio'] as const}
          labelOf={(value) => t(`tokenSettings.prjSources.${value}`)}
          onChange={(sourceFile) => update({ sourceFile })}
        />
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

/** The Language token has nothing to set: its pop-over says where the code comes from. */
function LanguageTokenNote() {
  const { t } = useTranslation();
  return <p className="token-note">{t('dubbing.languageTokenNote')}</p>;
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
    case 'language':
      return <LanguageTokenNote />;
    default:
      return null;
  }
}

/** The pop-over of a chip: its token's name, a close button and the token's editor. */
export function TokenPopover({ tokenId, onClose }: { tokenId: string; onClose(): void }) {
  const { t } = useTranslation();
  const ref = useRef<HTMLDivElement>(null);
  const [shift, setShift] = useState(0);
  // Keep the pop-over inside the window when its chip sits near the right edge.
  useLayoutEffect(() => {
    const box = ref.current?.getBoundingClientRect();
    if (!box) return;
    const overflow = box.right - (window.innerWidth - 8);
    if (overflow > 0) setShift(-Math.min(overflow, box.left - 8));
  }, []);
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Escape') {
      event.stopPropagation();
      onClose();
    }
  };
  const style: CSSProperties = tokenId === 'separator' ? {} : { borderColor: coloursOfToken(tokenId).border };
  return (
    <div
      ref={ref}
      className="token-popover"
      role="dialog"
      aria-label={t(`tokens.${tokenId}`)}
      style={{ ...style, transform: shift ? `translateX(${shift}px)` : undefined }}
      onClick={(event) => event.stopPropagation()}
      onPointerDown={(event) => event.stopPropagation()}
      onKeyDown={onKeyDown}
    >
      <div className="token-popover-header" style={tokenId === 'separator' ? undefined : { color: coloursOfToken(tokenId).text }}>
        <span>{t(`tokens.${tokenId}`)}</span>
        <button type="button" className="icon-btn" aria-label={t('common.close')} onClick={onClose}>
          ×
        </button>
      </div>
      <div className="token-popover-body">
        <TokenEditor tokenId={tokenId} />
      </div>
    </div>
  );
}
