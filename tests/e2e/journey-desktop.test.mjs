// The first launch in the real window under Xvfb, on a machine without ffmpeg: the set-up card meets a busy
// server (503), shows its texts and "Locate ffmpeg manually...", downloads the archive from a loopback HTTPS
// server with a test CA on "Try again", installs it, and gives way to the main window. A restart then opens the
// main window at once with the language chosen before.
import assert from 'node:assert/strict';
import { mkdir, readdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';

import { createSession, isolatedHome, startDriver, startXvfb, waitFor } from './desktop-lib.mjs';
import { makeCertificates, shotsFolder, startArchiveServer, toolsArchive } from './journey-lib.mjs';

const binary = process.env.TRACKWELD_BIN;

const buttonTexts = 'return [...document.querySelectorAll("button")].map((b) => b.textContent.trim());';
const clickButton = 'const b = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === arguments[0]); b?.click(); return !!b;';
/** The web view's own picture of the page (an X screenshot misses what the web view composites itself). */
async function pageShot(session, file) {
  const png = Buffer.from(await session.command('GET', '/screenshot'), 'base64');
  await writeFile(file, png);
  return png.length;
}
const phaseOf = 'return document.querySelector("[data-phase]")?.getAttribute("data-phase") ?? null;';

test('first launch in the real window: a busy server, then the download, the main window and a restart', { timeout: 300_000 }, async () => {
  assert.ok(binary, 'TRACKWELD_BIN names the built trackweld');
  const started = Date.now();
  const home = await isolatedHome();
  const emptyPath = path.join(home.home, 'no-tools');
  await mkdir(emptyPath);
  const certificates = await makeCertificates(path.join(home.home, 'tls'));
  const { archive, sha256, size } = toolsArchive();
  const archiveServer = await startArchiveServer({ ...certificates, archive });
  const env = {
    ...home.env,
    PATH: emptyPath,
    SSL_CERT_FILE: certificates.caFile,
    TRACKWELD_FFMPEG_ARCHIVE_URL: archiveServer.url,
    TRACKWELD_FFMPEG_ARCHIVE_SHA256: sha256,
    TRACKWELD_FFMPEG_ARCHIVE_SIZE: String(size),
  };
  const shots = await shotsFolder();
  let xvfb;
  let driver;
  let session;
  try {
    xvfb = await startXvfb();
    driver = await startDriver({ display: xvfb.display, env });
    session = await createSession(driver, { binary });
    await session.waitForText('h1', (text) => text === 'Подготовка TrackWeld к первому запуску', { timeoutMs: 60_000 });
    const alert = await session.waitForText('[role="alert"]', (text) => text.includes('Сервер временно недоступен'), { timeoutMs: 60_000 });
    assert.match(alert, /HTTP 503 Service Unavailable/);
    assert.deepEqual(await session.execute(buttonTexts), ['Указать ffmpeg вручную...', 'Попробовать снова']);
    assert.ok((await pageShot(session, path.join(shots, 'desktop-setup-error-503.png'))) > 0);

    archiveServer.state.mode = 'ok';
    assert.equal(await session.execute(clickButton, ['Попробовать снова']), true);
    await waitFor('the download under way', async () => (await session.execute(phaseOf)) === 'downloading');
    const details = await session.waitForText('.setup-details', (text) => /^\d+\.\d \/ 3\.0 МБ$/.test(text));
    assert.ok(details);
    assert.ok((await pageShot(session, path.join(shots, 'desktop-setup-downloading.png'))) > 0);
    await session.waitForText('footer .status-ffmpeg', (text) => text === 'ffmpeg ✓', { timeoutMs: 60_000 });
    const runtime = path.join(home.home, '.config', 'trackweld', 'runtime');
    assert.ok((await readdir(runtime)).some((name) => name.startsWith('ffmpeg-')), 'ffmpeg installed');

    // English, then a restart: the main window at once, still in English, nothing left of the download.
    assert.equal(await session.execute(clickButton, ['RU']), true);
    await session.waitForText('footer .status-language', (text) => text === 'EN');
    await session.end();
    session = undefined;
    const requests = archiveServer.state.requests;
    session = await createSession(driver, { binary });
    await session.waitForText('footer .status-ffmpeg', (text) => text === 'ffmpeg ✓', { timeoutMs: 60_000 });
    await session.waitForText('footer .status-language', (text) => text === 'EN');
    assert.equal(await session.execute('return document.querySelector("h1")?.textContent ?? null;'), null);
    assert.ok((await session.execute(buttonTexts)).includes('▶ Start'));
    assert.equal(archiveServer.state.requests, requests, 'no second download');
    assert.ok((await pageShot(session, path.join(shots, 'desktop-after-restart.png'))) > 0);
    console.log(`journey (window, first launch and restart): ${((Date.now() - started) / 1000).toFixed(1)} s; screenshots: ${shots}`);
  } finally {
    if (session) await session.end().catch(() => {});
    await driver?.stop();
    await xvfb?.stop();
    await archiveServer.close();
    // The web view's helper processes may still be writing their caches for a moment after the window ends.
    await waitFor('the HOME folder removed', () => home.remove().then(() => true, () => false), { timeoutMs: 10_000, intervalMs: 300 });
  }
});
