// The "Output container" setting in Chromium against `trackweld serve`: the select and its choices, the output's
// extension following it, the notices an MKV master with text subtitles and a font attachment gives once MP4 is
// chosen, and the setting saved in a preset and loaded back (a built-in preset, saved before the setting, loads
// "Same as the video").
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, mkdtemp, readFile, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { until, withServeAndBrowser } from './lib.mjs';
import { chooseInPageDialog } from './window-lib.mjs';

const SRT = '1\n00:00:00,000 --> 00:00:01,000\nHello\n\n2\n00:00:01,000 --> 00:00:02,000\nAgain\n';
const ASS = `[Script Info]
ScriptType: v4.00+

[V4+ Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding
Style: Default,Sans,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,1

[Events]
Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
Dialogue: 0,0:00:00.00,0:00:01.50,Default,,0,0,0,,Signs
`;

/** An MKV master (H.264, AAC, an SRT and an ASS track, one font attachment) and a WAV mix, written by ffmpeg. */
async function makeMedia(folder) {
  await writeFile(path.join(folder, 'subs.srt'), SRT);
  await writeFile(path.join(folder, 'signs.ass'), ASS);
  await writeFile(path.join(folder, 'Title.ttf'), Buffer.alloc(256, 7));
  const ffmpeg = (args) => execFileSync('ffmpeg', ['-v', 'error', '-y', ...args], { cwd: folder });
  ffmpeg([
    '-f', 'lavfi', '-i', 'testsrc=size=160x90:rate=25:duration=2',
    '-f', 'lavfi', '-i', 'sine=frequency=300:duration=2',
    '-i', 'subs.srt', '-i', 'signs.ass',
    '-map', '0:v', '-map', '1:a', '-map', '2:s', '-map', '3:s',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-c:a', 'aac', '-c:s:0', 'srt', '-c:s:1', 'ass',
    '-attach', 'Title.ttf', '-metadata:s:t', 'mimetype=font/ttf',
    'Master.mkv',
  ]);
  ffmpeg(['-f', 'lavfi', '-i', 'sine=frequency=500:duration=2', '-c:a', 'pcm_s16le', 'Mix.wav']);
}


test('the output container: select, extension, notices of a container switch, presets', { timeout: 240_000 }, async () => {
  const shots = await mkdtemp(path.join(process.env.TRACKWELD_SHOTS ?? tmpdir(), 'trackweld-output-container-'));
  await withServeAndBrowser(async ({ server, browser, home }) => {
    const media = path.join(home, 'media');
    await mkdir(media);
    await makeMedia(media);

    const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
    await page.addInitScript(() => {
      if (sessionStorage.getItem('english-set')) return;
      sessionStorage.setItem('english-set', '1');
      localStorage.setItem('trackweld-store', JSON.stringify({ state: { appPreferences: { language: 'en' } }, version: 0 }));
    });
    await page.goto(server.url);
    const select = page.getByRole('button', { name: 'Output container', exact: true });
    const shown = () => select.locator('.select-value').textContent();
    await select.waitFor({ timeout: 30_000 });
    try {
      assert.equal(await shown(), 'Container: Same as the video');
      await select.click();
      assert.deepEqual(await page.getByRole('option').allTextContents(), ['Same as the video', 'MP4', 'MOV', 'MKV']);
      await page.keyboard.press('Escape');

      for (const [kind, name] of [['video', 'Master.mkv'], ['audio', 'Mix.wav']]) {
        const zone = page.getByRole('region', { name: 'Task 1', exact: true }).locator(`[data-zone-kind="${kind}"]`);
        await zone.getByRole('button', { name: '+ Browse' }).click();
        await chooseInPageDialog(page, media, [name]);
      }
      const preview = page.getByRole('region', { name: 'Plan preview' });
      await until('one operation', async () => (await preview.getByTestId('plan-count').textContent()) === '1');
      await preview.getByRole('button', { expanded: false }).click();
      const outputs = () => preview.locator('.pp-cell--output').allTextContents();
      await until('the MKV output', async () => JSON.stringify(await outputs()) === '["Master_Mix.mkv"]');
      const notes = () => preview.locator('.pp-note-text').allTextContents();
      const warnings = () => preview.getByTestId('plan-warning').locator('.pp-warning-text').allTextContents();
      // In its own container nothing is converted or left out.
      assert.deepEqual((await notes()).filter((text) => /Subtitles/.test(text)), []);
      assert.deepEqual(await warnings(), []);

      await select.click();
      await page.getByRole('option', { name: 'MP4', exact: true }).click();
      await until('the MP4 output', async () => JSON.stringify(await outputs()) === '["Master_Mix.mp4"]');
      await until('the notices of the switch', async () => {
        const texts = await notes();
        return texts.includes('Subtitles will be converted for mp4: subrip → mov_text, ass → mov_text') && texts;
      });
      // What is left out is a warning that names it, not a note.
      await until('the font named as dropped', async () => JSON.stringify(await warnings()) === '["The font Title.ttf is dropped: MP4 cannot hold attachments"]');
      assert.equal(await preview.getByTestId('plan-count').getAttribute('class').then((c) => /amber/.test(c)), true);
      await page.screenshot({ path: path.join(shots, 'mkv-to-mp4-notices.png') });

      // Saved in a preset, and loaded back after another choice.
      await page.getByRole('button', { name: 'Save the current formula and settings as a preset' }).click();
      const dialog = page.getByRole('dialog', { name: 'Save preset' });
      await dialog.getByRole('textbox', { name: 'Enter preset name' }).fill('MP4 delivery');
      await page.keyboard.press('Enter');
      await dialog.waitFor({ state: 'detached' });
      const saved = JSON.parse(await readFile(path.join(home, '.config', 'trackweld', 'presets', 'MP4 delivery.json'), 'utf8'));
      assert.equal(saved.settings.outputContainer, 'mp4');

      await select.click();
      await page.getByRole('option', { name: 'MKV', exact: true }).click();
      await until('the MKV choice', async () => JSON.stringify(await outputs()) === '["Master_Mix.mkv"]');
      const load = async (name) => {
        await page.getByRole('button', { name: 'Load preset' }).click();
        await page.getByRole('option', { name: new RegExp(`^${name}`) }).click();
      };
      await load('MP4 delivery');
      await until('the preset\'s container', async () => (await shown()) === 'Container: MP4');
      await until('the MP4 output again', async () => JSON.stringify(await outputs()) === '["Master_Mix.mp4"]');
      await load('default');
      await until('a built-in preset\'s default', async () => (await shown()) === 'Container: Same as the video');
      await page.screenshot({ path: path.join(shots, 'preset-default-loaded.png') });
    } catch (error) {
      await page.screenshot({ path: path.join(shots, 'failure.png') }).catch(() => {});
      throw error;
    }
  });
});
