// The preset save dialog. It opens whenever the store's flag is raised (the save button or Mod+S) and picks its
// scenario from the preset active at that moment. The flag stays raised while the dialog is open, so the window's
// shortcuts know to stand back, and closing clears it.
import { useEffect, useRef, useState, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { saveCurrentAsPreset, type SaveFieldError } from '../../state/flows/presetActions';
import { getAppStore, useAppStore } from '../../state/flows/appStore';
import { Modal } from '../controls/Modal';
import { checkPresetName, findActivePreset, saveScenarioFor, type SaveScenario } from '../../state/rules/settings/presets';
import './Presets.css';

interface DialogState {
  scenario: SaveScenario;
  name: string;
  description: string;
}

function openingState(): DialogState {
  const state = getAppStore().getState();
  const scenario = saveScenarioFor(findActivePreset(state.lastLoadedName, state.bundledPresets, state.userPresets));
  if (scenario.kind === 'new') return { scenario, name: scenario.name, description: scenario.description };
  return { scenario, name: scenario.preset.name, description: scenario.preset.description ?? '' };
}

export function PresetSaveDialog() {
  const open = useAppStore((state) => state.ui.presetSaveDialogOpen);
  const setOpen = useAppStore((state) => state.setPresetSaveDialogOpen);
  const [dialog, setDialog] = useState<DialogState | null>(null);

  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect -- answers a request left in the store by another view
    setDialog(open ? openingState() : null);
  }, [open]);

  if (!open || dialog === null) return null;
  return <SaveDialogBox initial={dialog} onClose={() => setOpen(false)} />;
}

/** Saving from the dialog: the name is checked first, one save runs at a time, and a saved preset closes it. */
function usePresetSave(state: DialogState, onClose: () => void) {
  const { t } = useTranslation();
  const [error, setError] = useState<SaveFieldError | null>(null);
  const [saving, setSaving] = useState(false);

  const save = async () => {
    if (saving) return;
    const checked = checkPresetName(state.name, getAppStore().getState().bundledPresets);
    if ('error' in checked) {
      setError(checked.error);
      return;
    }
    setSaving(true);
    const result = await saveCurrentAsPreset(getAppStore(), { ...state, name: checked.name }, t('common.save'));
    setSaving(false);
    if (result.saved) onClose();
    else if (result.error) setError(result.error);
  };

  return { error, setError, saving, save };
}

function SaveDialogBox({ initial, onClose }: { initial: DialogState; onClose(): void }) {
  const { t } = useTranslation();
  const [state, setState] = useState(initial);
  const { error, setError, saving, save } = usePresetSave(state, onClose);
  const nameRef = useRef<HTMLInputElement>(null);
  const saveRef = useRef<HTMLButtonElement>(null);
  const { scenario } = state;
  const showFields = scenario.kind !== 'user';

  useEffect(() => {
    (showFields ? nameRef.current : saveRef.current)?.focus();
  }, [showFields]);

  const onKey = (event: KeyboardEvent): boolean => {
    if (event.key !== 'Escape') return false;
    onClose();
    return true;
  };

  const edit = (next: DialogState) => {
    setState(next);
    setError(null);
  };
  const saveAsNew = () => edit({ scenario: { kind: 'new', name: state.name, description: state.description }, name: state.name, description: state.description });

  return (
    <Modal
      labelledBy="preset-dialog-title"
      onDismiss={onClose}
      onEnter={() => void save()}
      onKey={onKey}
      initialFocus={showFields ? nameRef : saveRef}
      backdropLayer="popover"
      className="preset-dialog"
    >
      <h2 id="preset-dialog-title" className="preset-dialog-title">
        {t('presets.saveDialogTitle')}
      </h2>
      <ScenarioMessage state={state} onSaveAsNew={saveAsNew} />
      {showFields ? <PresetFields state={state} error={error} nameRef={nameRef} onEdit={edit} onDescription={(description) => setState({ ...state, description })} /> : null}
      <SaveButtons
        saveRef={saveRef}
        overwrite={scenario.kind === 'user'}
        disabled={saving || (scenario.kind !== 'user' && state.name.trim() === '')}
        onCancel={onClose}
        onSave={() => void save()}
      />
    </Modal>
  );
}

interface SaveButtonsProps {
  saveRef: RefObject<HTMLButtonElement | null>;
  /** A user preset is overwritten: the button says so. */
  overwrite: boolean;
  disabled: boolean;
  onCancel(): void;
  onSave(): void;
}

function SaveButtons({ saveRef, overwrite, disabled, onCancel, onSave }: SaveButtonsProps) {
  const { t } = useTranslation();
  return (
    <div className="preset-dialog-buttons">
      <button type="button" className="btn" onClick={onCancel}>
        {t('common.cancel')}
      </button>
      <button ref={saveRef} type="button" className="btn btn-primary" disabled={disabled} onClick={onSave}>
        {overwrite ? t('presets.overwrite') : t('common.save')}
      </button>
    </div>
  );
}

/** Why this save is what it is: a built-in preset is saved as a new one, a user preset is overwritten (or not). */
function ScenarioMessage({ state, onSaveAsNew }: { state: DialogState; onSaveAsNew(): void }) {
  const { t } = useTranslation();
  const { scenario } = state;
  if (scenario.kind === 'bundled') return <p className="preset-dialog-message">{t('presets.bundledMessage')}</p>;
  if (scenario.kind !== 'user') return null;
  return (
    <div className="preset-dialog-message">
      <p>{t('presets.userOverwriteMessage', { name: scenario.preset.name })}</p>
      <button type="button" className="link-btn" onClick={onSaveAsNew}>
        {t('presets.saveAsNewLink')}
      </button>
    </div>
  );
}

interface PresetFieldsProps {
  state: DialogState;
  error: SaveFieldError | null;
  nameRef: RefObject<HTMLInputElement | null>;
  onEdit(next: DialogState): void;
  onDescription(description: string): void;
}

function PresetFields({ state, error, nameRef, onEdit, onDescription }: PresetFieldsProps) {
  const { t } = useTranslation();
  const errorMessage = error === null ? '' : 'text' in error ? error.text : t(error.key, 'name' in error ? { name: error.name } : {});
  return (
    <div className="preset-dialog-fields">
      <input
        ref={nameRef}
        className={`preset-field${error ? ' has-error' : ''}`}
        type="text"
        spellCheck={false}
        aria-label={t('presets.namePlaceholder')}
        aria-invalid={error !== null}
        aria-describedby={error ? 'preset-name-error' : undefined}
        placeholder={t('presets.namePlaceholder')}
        value={state.name}
        onChange={(event) => onEdit({ ...state, name: event.target.value })}
      />
      {error ? (
        <div id="preset-name-error" className="preset-field-error" role="alert">
          {errorMessage}
        </div>
      ) : null}
      <label className="preset-field-label" htmlFor="preset-description">
        {t('presets.descriptionLabel')}
      </label>
      <input
        id="preset-description"
        className="preset-field"
        type="text"
        placeholder={t('presets.descriptionPlaceholder')}
        value={state.description}
        onChange={(event) => onDescription(event.target.value)}
      />
    </div>
  );
}
