// The settings panel between the header and the task board: formula editor, batch options, presets toolbar. (being built)
export function SettingsPanel() {
  return null;
}
