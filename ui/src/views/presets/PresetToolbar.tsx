// The presets toolbar at the end of the settings panel's compact row: presets folder, the preset list, save,
// restore and delete.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { getAppStore, useAppStore } from '../../state/flows/appStore';
import { BinIcon, DownloadIcon, FolderIcon, RestoreIcon } from '../controls/icons';
import { Select, type SelectOption } from '../controls/Select';
import { Tooltip, useTooltip } from '../controls/Tooltip';
import { confirmDeletePreset, loadPreset, openPresetsFolder, restorePreset } from '../../state/flows/presetActions';
import { findActivePreset } from '../../state/rules/settings/presets';
import './Presets.css';

const RESTORE_SPIN_MS = 400;

function PresetList() {
  const { t } = useTranslation();
  const bundled = useAppStore((state) => state.bundledPresets);
  const user = useAppStore((state) => state.userPresets);
  const lastLoadedName = useAppStore((state) => state.lastLoadedName);
  const open = useAppStore((state) => state.ui.presetDropdownOpen);
  const setOpen = useAppStore((state) => state.setPresetDropdownOpen);
  const active = findActivePreset(lastLoadedName, bundled, user);

  // Values carry their list, so a hand-copied user file named like a built-in preset stays its own item.
  const options: SelectOption[] = [
    ...bundled.map((preset, index) => ({
      value: `bundled:${index}`,
      label: preset.name,
      description: preset.description ?? undefined,
      group: t('presets.bundled'),
    })),
    ...user.map((preset, index) => ({
      value: `user:${index}`,
      label: preset.name,
      description: preset.description ?? undefined,
      group: t('presets.user'),
    })),
  ];
  const selected = active
    ? `${active.source}:${(active.source === 'bundled' ? bundled : user).indexOf(active.preset)}`
    : null;

  return (
    <Select
      className="preset-select"
      label={t('presets.load')}
      width={168}
      value={selected}
      options={options}
      buttonText={lastLoadedName ?? t('controls.preset')}
      emptyText={t('presets.noPresets')}
      alignEnd
      open={open}
      onOpenChange={setOpen}
      onChange={(value) => {
        const [list, index] = value.split(':') as ['bundled' | 'user', string];
        const preset = (list === 'bundled' ? bundled : user)[Number(index)];
        if (preset) loadPreset(getAppStore(), preset, t);
      }}
    />
  );
}

/** The restore button turns once for a moment after each restore; a new restore starts the turn again. */
function useSpin() {
  const [spinning, setSpinning] = useState(false);
  const spinTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (spinTimer.current !== null) clearTimeout(spinTimer.current);
  }, []);
  const spin = () => {
    setSpinning(true);
    if (spinTimer.current !== null) clearTimeout(spinTimer.current);
    spinTimer.current = setTimeout(() => setSpinning(false), RESTORE_SPIN_MS);
  };
  return [spinning, spin] as const;
}

function FolderButton() {
  const { t } = useTranslation();
  return (
    <Tooltip text={t('presets.openFolder')} side="top">
      <button
        type="button"
        className="btn btn-ghost preset-folder"
        aria-label={t('presets.openFolder')}
        onClick={() => void openPresetsFolder(getAppStore())}
      >
        <FolderIcon />
        <span className="preset-folder-label">{t('presets.presetsLabel')}</span>
      </button>
    </Tooltip>
  );
}

export function PresetToolbar() {
  const { t } = useTranslation();
  const bundled = useAppStore((state) => state.bundledPresets);
  const user = useAppStore((state) => state.userPresets);
  const lastLoadedName = useAppStore((state) => state.lastLoadedName);
  const requestSave = useAppStore((state) => state.setPresetSaveDialogOpen);
  const active = findActivePreset(lastLoadedName, bundled, user);
  const [spinning, spin] = useSpin();

  const restoreEntry = active ? 'presetRestore' : 'presetRestoreDisabled';
  const deletable = active !== null && active.source === 'user';
  const deleteEntry = deletable ? 'presetDelete' : 'presetDeleteDisabled';
  const saveLabel = useTooltip('presetSave');
  const restoreLabel = useTooltip('presetRestore');
  const deleteLabel = useTooltip('presetDelete');

  const restore = () => {
    if (!active) return;
    restorePreset(getAppStore(), active.preset, t);
    spin();
  };

  return (
    <div className="preset-toolbar">
      <FolderButton />
      <PresetList />
      <Tooltip entry="presetSave" side="bottom">
        <button type="button" className="icon-btn preset-action" aria-label={saveLabel} onClick={() => requestSave(true)}>
          <DownloadIcon />
        </button>
      </Tooltip>
      <Tooltip entry={restoreEntry} side="bottom">
        <button
          type="button"
          className={`icon-btn preset-action${spinning ? ' is-spinning' : ''}`}
          aria-label={restoreLabel}
          disabled={!active}
          onClick={restore}
        >
          <RestoreIcon />
        </button>
      </Tooltip>
      <Tooltip entry={deleteEntry} side="bottom">
        <button
          type="button"
          className="icon-btn preset-action preset-delete"
          aria-label={deleteLabel}
          disabled={!deletable}
          onClick={() => active && confirmDeletePreset(getAppStore(), active.preset.name, t)}
        >
          <BinIcon />
        </button>
      </Tooltip>
    </div>
  );
}
