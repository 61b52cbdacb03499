// The plan and the run: the current execution plan with the state of each operation, and what the last run left
// (its output folder, its id while it lasts, its summary).

import type { ExecutionPlan, ExecutionSummary, OperationPatch, PlanStatus, ReplacementOperation } from '../../rules/types';
import type { WrittenReport } from '../../rules/delivery/qcReport';
import type { SliceCreator } from './slice';

export interface ExecutionSlice {
  currentPlan: ExecutionPlan | null;
  lastOutputFolder: string | null;
  currentExecutionId: string | null;
  lastExecutionSummary: ExecutionSummary | null;
  /** The delivery report of the last run, once written (null without one). */
  lastReport: WrittenReport | null;
  setLastReport(report: WrittenReport | null): void;
  setPlan(plan: ExecutionPlan | null): void;
  setPlanStatus(status: PlanStatus): void;
  /** Lays `patch` over the operation; with `onlyIf`, only when it holds for the operation as it is. */
  updateOperation(operationId: string, patch: OperationPatch, onlyIf?: (operation: ReplacementOperation) => boolean): void;
  /** Lays `patch` over every operation for which `which` holds (one new plan for all of them). */
  updateOperationsWhere(which: (operation: ReplacementOperation) => boolean, patch: OperationPatch): void;
  setLastOutputFolder(path: string | null): void;
  setCurrentExecutionId(id: string | null): void;
  setLastExecutionSummary(summary: ExecutionSummary | null): void;
  clearCompletedOperations(): void;
}

export const createExecutionSlice = (): SliceCreator<ExecutionSlice> => (set, get) => {
  const setPlanWith = (change: (plan: ExecutionPlan) => ExecutionPlan) => {
    const plan = get().currentPlan;
    if (plan === null) return;
    const next = change(plan);
    if (next !== plan) set({ currentPlan: next });
  };

  // Where each operation of the current plan's list sits: several running operations send an event each, and a
  // plan of thousands should not be searched from the start for every one. Checked on use, rebuilt when wrong.
  let positions = new Map<string, number>();
  const positionOf = (operations: readonly ReplacementOperation[], operationId: string): number => {
    const known = positions.get(operationId);
    if (known !== undefined && operations[known]?.id === operationId) return known;
    positions = new Map(operations.map((operation, index) => [operation.id, index]));
    return positions.get(operationId) ?? -1;
  };

  return {
    currentPlan: null,
    lastOutputFolder: null,
    currentExecutionId: null,
    lastExecutionSummary: null,
    lastReport: null,
    setLastReport: (report) => set({ lastReport: report }),
    setPlan: (plan) => set({ currentPlan: plan }),
    setPlanStatus: (status) => setPlanWith((plan) => (plan.status === status ? plan : { ...plan, status })),
    updateOperation: (operationId, patch, onlyIf) =>
      setPlanWith((plan) => {
        const position = positionOf(plan.operations, operationId);
        if (position < 0) return plan;
        const current = plan.operations[position]!;
        if (onlyIf && !onlyIf(current)) return plan;
        const operations = plan.operations.slice();
        operations[position] = { ...current, ...patch };
        return { ...plan, operations };
      }),
    updateOperationsWhere: (which, patch) =>
      setPlanWith((plan) => {
        if (!plan.operations.some(which)) return plan;
        return { ...plan, operations: plan.operations.map((operation) => (which(operation) ? { ...operation, ...patch } : operation)) };
      }),
    setLastOutputFolder: (path) => set({ lastOutputFolder: path }),
    setCurrentExecutionId: (id) => set({ currentExecutionId: id }),
    setLastExecutionSummary: (summary) => set({ lastExecutionSummary: summary }),
    clearCompletedOperations: () =>
      setPlanWith((plan) => {
        const operations = plan.operations.filter((operation) => operation.status !== 'success' && operation.status !== 'skipped');
        return operations.length === plan.operations.length ? plan : { ...plan, operations };
      }),
  };
};
