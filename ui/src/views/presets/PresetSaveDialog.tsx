// The preset save dialog, shown while ui.presetSaveDialogOpen. (being built)
export function PresetSaveDialog() {
  return null;
}
