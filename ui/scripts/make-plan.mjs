#!/usr/bin/env node
// Builds an execution plan from probe records and a formula with the UI's own planner, and prints it as JSON.
//
//   node ui/scripts/make-plan.mjs [--invoke-args] [--sequential-ids] [INPUT.json]   (stdin when no file)
//
// INPUT: {"tasks":[{"videos":[{"path","probe"}],"audios":[{"path","probe"}]}], "formula":["video","separator","audio"],
//         "settings":{...}, "now":"2026-05-10T12:00:00Z"}; probes as `trackweld invoke probe_video|probe_audio` print them.
// Output: the plan; with --invoke-args the argument object of `trackweld invoke execute_plan` ({"args":{"plan":...}}).
// The plan's errors and warnings are listed on stderr. Exit 0 with a plan, 1 when the plan has errors, 2 on bad input.
import { readFile } from 'node:fs/promises';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runnerImport } from 'vite';

const uiRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const usage = 'usage: make-plan.mjs [--invoke-args] [--sequential-ids] [INPUT.json]';

async function readStdin() {
  const chunks = [];
  for await (const chunk of process.stdin) chunks.push(chunk);
  return Buffer.concat(chunks).toString('utf8');
}

async function main(argv) {
  const flags = new Set(argv.filter((arg) => arg.startsWith('--')));
  const files = argv.filter((arg) => !arg.startsWith('--'));
  const unknown = [...flags].filter((flag) => !['--invoke-args', '--sequential-ids', '--help'].includes(flag));
  if (flags.has('--help') || unknown.length > 0 || files.length > 1) {
    process.stderr.write(`${usage}\n`);
    return flags.has('--help') ? 0 : 2;
  }
  let input;
  try {
    input = JSON.parse(files.length === 1 ? await readFile(files[0], 'utf8') : await readStdin());
  } catch (error) {
    process.stderr.write(`make-plan: cannot read input: ${error.message}\n`);
    return 2;
  }

  const { module } = await runnerImport(resolve(uiRoot, 'src/state/testkit/planFromProbes.ts'), {
    root: uiRoot,
    configFile: false,
    logLevel: 'error',
  });
  let counter = 0;
  const newId = flags.has('--sequential-ids') ? () => `id-${++counter}` : undefined;
  let plan;
  try {
    plan = module.planFromProbes(module.readPlanInput(input), newId);
  } catch (error) {
    if (!(error instanceof module.PlanInputError)) throw error;
    process.stderr.write(`make-plan: ${error.message}\n`);
    return 2;
  }
  for (const entry of [...plan.errors, ...plan.warnings]) {
    process.stderr.write(`make-plan: ${entry.level} ${entry.code}${entry.context ? ' ' + JSON.stringify(entry.context) : ''}\n`);
  }
  process.stdout.write(`${JSON.stringify(flags.has('--invoke-args') ? { args: { plan } } : plan)}\n`);
  return plan.errors.length > 0 ? 1 : 0;
}

// The exit code is set rather than exiting at once: process.exit() would cut off a plan larger than the pipe's
// buffer that stdout is still writing.
main(process.argv.slice(2)).then(
  (code) => {
    process.exitCode = code;
  },
  (error) => {
    process.stderr.write(`make-plan: ${error?.stack ?? error}\n`);
    process.exit(2);
  },
);
