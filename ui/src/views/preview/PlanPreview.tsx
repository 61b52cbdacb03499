// The plan preview panel above the status bar: header row, operations list, progress strip. (being built)
export function PlanPreview() {
  return null;
}
