// The plan and the run: the current execution plan with the state of each operation, and what the last run left
// (its output folder, its id while it lasts, its summary).

import type { ExecutionPlan, ExecutionSummary, OperationPatch, PlanStatus } from '../../rules/types';
import type { SliceCreator } from './slice';

export interface ExecutionSlice {
  currentPlan: ExecutionPlan | null;
  lastOutputFolder: string | null;
  currentExecutionId: string | null;
  lastExecutionSummary: ExecutionSummary | null;
  setPlan(plan: ExecutionPlan | null): void;
  setPlanStatus(status: PlanStatus): void;
  updateOperation(operationId: string, patch: OperationPatch): void;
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

  return {
    currentPlan: null,
    lastOutputFolder: null,
    currentExecutionId: null,
    lastExecutionSummary: null,
    setPlan: (plan) => set({ currentPlan: plan }),
    setPlanStatus: (status) => setPlanWith((plan) => (plan.status === status ? plan : { ...plan, status })),
    updateOperation: (operationId, patch) =>
      setPlanWith((plan) => {
        const position = plan.operations.findIndex((operation) => operation.id === operationId);
        if (position < 0) return plan;
        const operations = plan.operations.slice();
        operations[position] = { ...operations[position]!, ...patch };
        return { ...plan, operations };
      }),
    setLastOutputFolder: (path) => set({ lastOutputFolder: path }),
    setCurrentExecutionId: (id) => set({ currentExecutionId: id }),
    setLastExecutionSummary: (summary) => set({ lastExecutionSummary: summary }),
    clearCompletedOperations: () =>
      setPlanWith((plan) => {
        const operations = plan.operations.filter((operation) => operation.status !== 'success');
        return operations.length === plan.operations.length ? plan : { ...plan, operations };
      }),
  };
};
