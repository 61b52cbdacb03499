// The execution summary dialog, shown while ui.executionSummaryOpen. (being built)
export function ExecutionSummary() {
  return null;
}
