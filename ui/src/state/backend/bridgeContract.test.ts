// @vitest-environment node
// The UI's table of commands and events against the backend's own, printed by the executable. CTest runs this
// file with TRACKWELD_BIN naming the freshly built trackweld (test `bridge_contract`); a plain Vitest run has
// no executable to ask and leaves the check to that test.
import { beforeAll, describe, expect, it } from 'vitest';
import { BACKEND_COMMANDS, BACKEND_EVENTS } from './bridge';

interface Contract {
  commands: Record<string, { arguments: unknown }>;
  events: string[];
}

// The UI's compiler setup carries no Node typings; the one Node call this file makes is typed here.
type ExecFileSync = (command: string, args: string[], options: { encoding: 'utf8' }) => string;
const nodeModule = (name: string): Promise<{ execFileSync: ExecFileSync }> => import(/* @vite-ignore */ name);
const binary = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env
  .TRACKWELD_BIN;

describe.skipIf(binary === undefined)('the bridge against `trackweld --print-contract`', () => {
  let contract: Contract;
  beforeAll(async () => {
    const { execFileSync } = await nodeModule('node:child_process');
    contract = JSON.parse(execFileSync(binary!, ['--print-contract'], { encoding: 'utf8' })) as Contract;
  });

  it('knows the same commands, each with the same argument keys and types', () => {
    const backend = Object.fromEntries(Object.entries(contract.commands).map(([name, row]) => [name, row.arguments]));
    expect(BACKEND_COMMANDS).toEqual(backend);
  });

  it('listens only to events the backend pushes, and knows each of them', () => {
    expect(Object.values(BACKEND_EVENTS).sort()).toEqual([...contract.events].sort());
  });
});
