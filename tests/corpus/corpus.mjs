// The media corpus from node: runs make-corpus.sh (which keeps the files already made) and reads its manifest.
import { execFile } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);
export const corpusScript = fileURLToPath(new URL('./make-corpus.sh', import.meta.url));

/**
 * Makes the corpus in `folder` (created if missing) and returns { folder, files }, `files` being the manifest's
 * entries: { file, path, kind: 'video' | 'audio', muxer, video?, audio: codec[], subtitles?, chapters?,
 * attachments?, timecode?, variableFrameRate?, seconds }.
 */
export async function makeCorpus(folder) {
  await run(corpusScript, [folder], { timeout: 300_000 });
  const manifest = JSON.parse(await readFile(path.join(folder, 'manifest.json'), 'utf8'));
  return { folder, files: manifest.files.map((entry) => ({ ...entry, path: path.join(folder, entry.file) })) };
}
