// The help view. A body that holds HTML tags is shown as markup; any other body is split into paragraphs at
// blank lines. The hotkeys section has no body: the view builds its table from the shortcut list.
export const helpArea = {
  help: {
    title: 'Help',
    docsHint: 'TrackWeld {{version}}',
    mouseHint: 'The app supports the mouse!',
    hotkeyGroups: {
      execution: 'Execution',
      tasksAndPresets: 'Tasks & presets',
      interface: 'Interface',
    },
    sections: {
      about: {
        title: 'About',
        body: `TrackWeld replaces the audio of video files in batches. Each video is paired with the audio you give it, and a new file is written in which the picture is copied stream for stream, without re-encoding: its quality is untouched and a file takes about as long as copying it.

Subtitles, chapters and the video's metadata are carried over as they are (a switch to another container keeps what it can hold: see Subtitles & attachments). Only the audio changes: it comes from your audio file, copied as it is when the container accepts its codec and transcoded to AAC at 256 kbps when it does not.

TrackWeld is made for sound engineers who deliver mixes in several versions — languages, revisions, masters — and need them laid onto picture quickly and predictably.`,
      },
      quickStart: {
        title: 'Quick start',
        body: `<ol>
<li><b>Add files.</b> Drop videos and audios into the VIDEOS and AUDIOS zones of Task 1, or use <b>+&nbsp;Browse</b>. Folders work too: the files inside them are added. Files are sorted by extension, so a WAV dropped on the video zone still lands among the audios.</li>
<li><b>Check the formula.</b> The default <code>Video _ Audio</code> names each output after its video and its audio. The preview under the formula shows the first name.</li>
<li><b>Press Start.</b> By default each output is written next to its audio file. The plan preview at the bottom lists every operation before you start.</li>
</ol>
<p>Also worth knowing:</p>
<ul>
<li>drag files and tasks to change their order;</li>
<li>uncheck a file to skip it without removing it;</li>
<li>save the formula and settings as a preset and load them in one click;</li>
<li>split the work into several tasks, each with its own pairing;</li>
<li>turn on a beep when the plan finishes;</li>
<li>have a delivery report written next to the outputs.</li>
</ul>`,
      },
      task: {
        title: 'What is a Task',
        body: `A task is one unit of work: a card with a VIDEOS zone and an AUDIOS zone. Every usable video of a task is paired with every usable audio of the same task. The pairing and the number of outputs are worked out for you and shown on the task's badge.

Task 1 always exists. + Add task adds another card, the duplicate button copies a task with its files, and the delete button removes a task; the first task cannot be removed.

A task switched off with its toggle keeps its files but is left out of the plan. A task with only videos or only audios produces nothing and is flagged in the plan preview.`,
      },
      pairing: {
        title: 'Pairing strategies',
        body: `Every usable video of a task is combined with every usable audio of that task. The badge on the task names the strategy and the number of outputs.

1×1 — one video and one audio: one output.

1×N — one video and N audios: N outputs, the video with each audio in turn. The usual case for language versions of one cut.

N×1 — N videos and one audio: N outputs, each video with the same audio.

N×M — N videos and M audios: N × M outputs, every video with every audio.

To process files strictly in pairs — video 1 with audio 1, video 2 with audio 2 — give each pair its own 1×1 task.`,
      },
      naming: {
        title: 'Filename builder',
        body: `Each output file name is built by the formula: a row of tokens joined in order, with nothing in between. Separators are tokens of their own, so you decide exactly where they go.

+ Add token opens the list of tokens that can still be added. Click a chip to configure its token, drag it by its grip to move it, and use × to remove it.

The preview under the formula shows the name of the first output of the current plan, or a sample name while there are no files. Characters a file name cannot hold (\\ / : * ? " < > |) become "_", names are cut at 240 characters, and the extension follows the output container.`,
      },
      tokens: {
        title: 'All tokens',
        body: 'Tokens are the building blocks of the formula. When a name is built, each token is replaced by its value: part of a source file name, a number, a date, a property of the media or a text of your own.',
      },
      output: {
        title: 'Output folder',
        body: `Near audio (default): each output is written into the folder of its audio file.

Near video: each output is written into the folder of its video file.

Custom path: every output is written into the folder given in the path field.

The output container decides the container and the extension of the outputs. "Same as the video" (default) keeps the source video's own: a .mov stays .mov, an .mkv stays .mkv. MP4, MOV or MKV write every output in that container.

A container switch keeps what the new container can hold and the plan preview says what it cannot: text subtitles are converted (to mov_text in MP4 and MOV; MP4's own text subtitles to SRT in MKV), bitmap subtitles (PGS, VobSub, DVB) and attachments such as fonts are kept only in MKV and otherwise left out with an amber warning naming each (see Subtitles & attachments). Chapters and metadata are kept everywhere, except chapters in MPEG-TS. A picture the chosen container cannot hold as it is (VP8 in MP4; VP8, VP9 or AV1 in MOV; anything but VP8, VP9 or AV1 in WebM) is an error: choose another container.`,
      },
      duration: {
        title: 'Duration & video extension',
        body: `Video and audio rarely have exactly the same length. The duration mode decides how long the output is.

Shortest (default) trims the output to the shorter of the two. The video is still copied without re-encoding.

Longest keeps the longer of the two. When the video is longer, the audio simply ends and the rest of the picture runs in silence. When the audio is longer, the setting "When audio is longer than video" decides what the picture does:

Natural — nothing is added and nothing is re-encoded; the picture stops and how the tail is shown is up to the player.

Freeze last frame — the last frame is held until the audio ends.

Black frame — black frames fill the rest.

Freeze last frame and Black frame re-encode the video (H.264 at high quality), which takes much longer than a copy. The plan preview warns about every such operation.`,
      },
      simultaneous: {
        title: 'Simultaneous operations',
        body: `A run can have several operations going at once. Most operations are short ffmpeg runs, and an audio transcode keeps one core busy, so on a computer with several cores a batch finishes sooner when they run side by side.

Auto (default) runs one operation per core of the computer, at most 4. 1 runs them one after another, as older versions did; 2 to 8 run that many at once. The same number of files is analysed at once when you add them.

Operations start in plan order, and the next one starts as soon as one ends. Each running row of the plan preview shows its own progress; the strip above the list shows the whole batch: how many are done and running, the share of the planned duration already written, and the names of the running outputs. Stop ends every running ffmpeg and deletes every unfinished output.

More at once is not always faster: copies are limited by the disk, and a slow network drive may prefer 1 or 2.`,
      },
      compatibility: {
        title: 'Codec compatibility',
        body: `<p>The audio is copied as it is whenever the output container accepts its codec and the ffmpeg in use copies it without complaint (TrackWeld asks it once per container). Otherwise it is transcoded, at the bit rate of the batch (256 kbps by default) where the target is lossy.</p>
<table>
<thead><tr><th>Container</th><th>Copied as is</th><th>Transcoded</th></tr></thead>
<tbody>
<tr><td>MOV</td><td>AAC, MP3, ALAC, AC3, EAC3, PCM (WAV, AIFF)</td><td>to AAC: FLAC (ffmpeg 5.1 refuses it in MOV), other and unknown codecs</td></tr>
<tr><td>MP4, M4V</td><td>AAC, MP3, ALAC, AC3, EAC3</td><td>to AAC: FLAC (ffmpeg 5.1 refuses it in MP4), PCM (WAV, AIFF), other and unknown codecs</td></tr>
<tr><td>MKV</td><td>AAC, MP3, MP2, AC3, EAC3, DTS, TrueHD, FLAC, Opus, Vorbis, ALAC, WavPack, PCM</td><td>to FLAC: other PCM; to AAC: the rest</td></tr>
<tr><td>WebM</td><td>Opus, Vorbis</td><td>to Opus: everything else</td></tr>
<tr><td>MPEG-TS (.ts, .m2ts, .mts)</td><td>AAC, AC3, EAC3, MP2, MP3</td><td>to AAC: everything else</td></tr>
</tbody>
</table>
<p><b>For speed:</b> put WAV and AIFF mixes into MOV — both streams are then copied and a file takes seconds. For MP4, bring AAC audio (for example an <code>.m4a</code>) and nothing has to be transcoded.</p>
<p><b>Quality:</b> the picture is never affected by the audio. AAC at 256 kbps is transparent for most listening, but it is lossy; when a delivery must keep the PCM as it is, deliver in MOV. Every transcode is listed as a note in the plan preview.</p>`,
      },
      subtitles: {
        title: 'Subtitles & attachments',
        body: `<p>An output in its video's own MP4, MOV or MKV container keeps every subtitle, attachment and chapter as it is. An output in another container keeps what that container can hold:</p>
<table>
<thead><tr><th>Output container</th><th>Text subtitles (SRT, ASS, WebVTT, mov_text)</th><th>Bitmap subtitles (PGS, VobSub, DVB)</th><th>Attachments (fonts)</th><th>Chapters</th></tr></thead>
<tbody>
<tr><td>MKV</td><td>kept (MP4's mov_text becomes SRT)</td><td>kept</td><td>kept</td><td>kept</td></tr>
<tr><td>MP4, MOV</td><td>converted to mov_text</td><td>dropped</td><td>dropped</td><td>kept</td></tr>
<tr><td>WebM</td><td>converted to WebVTT</td><td>dropped</td><td>dropped</td><td>kept</td></tr>
<tr><td>MPEG-TS (.ts, .m2ts, .mts)</td><td>dropped</td><td>DVB kept, the others dropped</td><td>dropped</td><td>dropped</td></tr>
</tbody>
</table>
<p><b>What the plan says:</b> every stream an output leaves out is an amber warning in the plan preview that names it: a subtitle by its format, its stream number (counted from 0 over all the file's streams, as ffprobe and most players count) and its language, for example "The PGS subtitle (stream 2, eng) is dropped: MP4 cannot hold it"; fonts and other attachments by their file names. A conversion is a note. Neither stops the run: the picture and the sound are whole.</p>
<p><b>To keep everything,</b> choose MKV or "Same as the video" as the output container. A conversion to mov_text or WebVTT keeps the text and its timing but not the styling of ASS subtitles, which is also what their fonts were for.</p>`,
      },
      conflicts: {
        title: 'Name conflicts',
        body: `When two operations would write the same output file, the plan shows a name conflict as an error and Start stays disabled until it is resolved, so one output of a run can never replace another.

A conflict usually means the formula leaves out what tells the outputs apart, for example Video alone in a 1×N task. Add a Counter token (the plan preview offers to do it in one click; when several tasks write into one folder, use the "across the whole plan" scope), or keep both the Video and the Audio token in the formula.

An output may also not take the name of a file already on the board: a source of the batch, and also an unchecked file, one that could not be read or one in a disabled task, since ffmpeg would write over it without asking. The plan preview names the file and, when the formula has no Counter yet, offers to add one.

Two outputs are one file also when their paths differ but lead to the same place: one written through a link to the other's folder, or a hard link of it. The plan shows that as a conflict too.

Files already under output names (the outputs of an earlier run, for example) are not a conflict: the plan preview says in amber how many outputs will replace existing files and names them, and the setting "Existing outputs" decides. Ask (the default) asks once at Start: Replace, Skip the complete ones, or Cancel. Replace writes each new output and puts it in place of the old file only once it is whole and checked. Skip when complete keeps an existing output that passes the output check for its operation untouched and counts it "skipped — already complete" in the summary and the report; anything else there is replaced.`,
      },
      fileCheckboxes: {
        title: 'File checkboxes',
        body: `<p>Every file has a checkbox. An unchecked file stays in its task but is skipped: it takes no part in pairing, is not counted in the outputs or in the status bar, and produces nothing.</p>
<p>Use it to leave a version out of one run without removing it and adding it again.</p>
<p>Checkbox states are not saved in presets.</p>`,
      },
      invalidFiles: {
        title: 'Invalid files',
        body: `<p>A file that cannot be used is shown in red with the reason. It is not processed, its checkbox is locked, and it is counted in the <b>Errors</b> figure of the status bar. Remove it with its × button, or clear the zone.</p>
<p>Supported files:</p>
<ul>
<li>video: <code>mp4</code>, <code>m4v</code>, <code>mov</code>, <code>mkv</code>, <code>webm</code>, <code>ts</code>, <code>m2ts</code>, <code>mts</code>;</li>
<li>audio: <code>wav</code>, <code>w64</code>, <code>aif</code>, <code>aiff</code>, <code>aifc</code>, <code>m4a</code>, <code>mp3</code>, <code>flac</code>, <code>ogg</code>, <code>oga</code>, <code>opus</code>, <code>aac</code>, <code>ac3</code>, <code>eac3</code>, <code>mka</code>, <code>caf</code>, <code>wv</code>.</li>
</ul>
<p>A file goes to the video or the audio zone by its extension, whichever zone it is dropped on: <code>.mka</code>, <code>.m4a</code> and <code>.ogg</code> are audio.</p>
<p>A file with a supported extension that cannot be read, has no usable stream or whose contents do not match its extension (an <code>.mkv</code> holding MP4, say) is marked the same way, with the reason.</p>`,
      },
      presets: {
        title: 'Presets',
        body: `<p>A preset stores the formula with the settings of its tokens and the processing settings: the output folder and the duration settings. It does not store tasks or files.</p>
<p>Four presets are built in: <b>default</b> (<code>Video _ Audio</code>), <b>with-counter</b> (<code>Counter - Video - Audio</code>), <b>normal-workflow</b> (<code>Counter - (Video) - FPS - Audio - v1</code>) and <b>empty</b> (an empty formula to build from scratch). They cannot be deleted or overwritten; saving changes made to one of them creates a new preset.</p>
<p>Your own presets are JSON files in the presets folder, which the folder button of the preset toolbar opens. You can edit them by hand (changes are read at the next launch), copy them to another computer, and delete them from the list or from the folder.</p>
<p>Loading a preset replaces the current formula and settings; tasks and files stay as they are.</p>`,
      },
      hotkeys: {
        title: 'Hotkeys',
      },
      deliveryReport: {
        title: 'Delivery report',
        body: `<p>With <b>Delivery report</b> switched on, every run that produced at least one file ends with a plain-text report for whoever receives the files. It holds:</p>
<ul>
<li>the date, the duration mode and the output folder;</li>
<li>for each operation: the source video and audio, the output name, what happened to the video and the audio (copied or transcoded), the duration and the status;</li>
<li>whether the source timecode survived in the output;</li>
<li>streams that could not be carried over, such as data tracks and attachments;</li>
<li>the totals of successful, failed and cancelled operations.</li>
</ul>
<p>The report is saved as <code>TrackWeld_report_YYYY-MM-DD_HH-MM-SS.txt</code> in the output folder of the first successful operation, and it is written in the interface language.</p>
<p><b>Delivery profile</b> (None by default: nothing is measured) judges the sound by a broadcaster's or platform's figures: EBU R128 (−23 LUFS ±0.5 LU, true peak at most −1 dBTP), ATSC A/85 (−24 LKFS ±2 dB, −2 dBTP), Streaming (−14 LUFS ±1 LU, −1 dBTP), Podcast (−16 LUFS ±1 LU, −1 dBTP) or Custom (your target, tolerance and ceiling). With a profile every new audio is measured when it is added: its row shows "−19.8 LUFS · −0.4 dBTP", red when it misses the profile, "silent" for a silent file, and a flag for a file that decodes shorter than its header says (a cut-off download). Start waits for the measurements. <b>Loudness</b>: Measure (the default) warns of a miss in the plan and changes nothing; Normalise gives a track that misses the target one plain gain (nothing dynamic; the track is transcoded), which stops where its true peak would reach the ceiling less a margin for the encoder (0.6 dB for a lossy codec, 0.2 dB for a lossless one), and the plan says so.</p>
<p>After the run every output's new tracks are measured again from the file as delivered, and the report gains a QC part: for each output its verdict (pass, warning, fail), each check with its value against its limit (integrated loudness, true peak, clipped runs, silences, the audio's length against the picture's), the tracks (language, channels, rate, depth, offset, speed, gain), the output's full path, size and SHA-256, its picture, what became of its subtitles, chapters and attachments, the ffmpeg version and each operation's arguments, failed outputs and where they were kept, and the inputs that made no output. It is written beside the text report as <code>.html</code> (one page that needs nothing else: the short-term loudness over the programme with the target band, silences and clipped runs on the time axis; printable) and <code>.json</code> for scripts. A miss is a QC failure in the report, never a failed operation. The summary says where the report was written and counts the outputs that passed, warned and failed QC.</p>`,
      },
      channels: {
        title: 'Channels & stems',
        body: `<ul>
<li><b>Stems</b> — mono files of one mix whose names differ only by a channel suffix (<code>ep01_ru_L.wav</code>, <code>_R</code>, <code>_C</code>, <code>_LFE</code>, <code>_Ls</code>, <code>_Rs</code>; also <code>_FL _FR _FC _SL _SR _BL _BR</code>, after <code>_</code>, <code>.</code> or <code>-</code>, in any case) are joined into one track: 2.0, 5.1 or 7.1 by the set, each channel in its place. The board shows the set as one row with a badge such as “5.1 from 6 files”; <b>Split into files</b> makes each file a track of its own again. A set that lacks a channel, or whose files differ in sample rate or in length (by more than 1 ms) or are not mono, is flagged and makes no track.</li>
<li><b>Stereo downmix: Add a stereo track</b> — every 5.1 or 7.1 track is followed by its stereo downmix, made with the ITU-R BS.775 coefficients: centre and surrounds at −3 dB, the LFE left out. Each side's gains are scaled so that they add up to 1, so the downmix can never clip (it is about 7.7 dB quieter than a plain sum); the 5.1 itself is untouched. The downmix has its source's language and the title “&lt;Language&gt; Stereo”.</li>
<li><b>Channels</b> on an audio row — <b>As they are</b> (default); <b>Mono → dual mono</b> puts a mono file on both sides; <b>Downmix to stereo</b> replaces a 5.1 or 7.1 track by its downmix; <b>Pick…</b> chooses which channels of a multichannel file make the track: its <b>Layout</b> (1.0, 2.0, 5.1 or 7.1) and as many of the file's channels, counted from 1, in the layout's order (“1–6”, “7, 8”), so a 5.1 can come from channels 1–6 of an 8-channel file; each pair as stereo and each channel as mono are offered as quick choices (“Pick… 7–8 (2.0)”). The plan preview names each track's layout: “5.1 (6 files)”, “5.1 from channels 1–6”, “2.0 from channels 7–8”.</li>
</ul>
<p>A track whose channels are made this way is encoded (a copy keeps the file's own channels); the output check verifies each such track's channel count and layout.</p>`,
      },
      dubbing: {
        title: 'Dubbing delivery',
        body: `<p>For a season of episodes with dubbed tracks — <code>ep01.mov</code> with <code>ep01_ru.wav</code> and <code>ep01_en.wav</code> — put all of them into one task and use three settings:</p>
<ul>
<li><b>Pairing: Match by name</b> — each audio goes to the video whose name begins its own name, up to the end or to a separator (<code>_</code>, <code>-</code>, <code>.</code> or a space), letter case aside: <code>ep01_ru.wav</code> and <code>ep01 - en.wav</code> go to <code>ep01.mov</code>, <code>ep010_ru.wav</code> to <code>ep010.mov</code>. When no video name fits, a shared episode code decides: <code>S01E02_rus.wav</code> goes to <code>Show.S01E02.1080p.mkv</code>, and 1x02 counts as S01E02. Two videos that fit equally well are flagged on the audio's row; choose its video there. The select on each audio row shows the video it goes to and lets you give it another. Videos and audios left without a partner are flagged and make no output. <b>Every video × every audio</b> (default) pairs every video with every audio, as before.</li>
<li><b>Output files: One file per video</b> — the video gets every audio paired to it as its own track, in the order of the audio list; the first track plays by default. <b>One file per pair</b> (default) writes one file for each video and audio.</li>
<li><b>Keep original audio</b> — the video's own audio tracks stay in the output after the new ones, with their language and title, not playing by default.</li>
</ul>
<p>Each audio row has a <b>Language</b>, read from the end of its name (<code>_ru</code>, <code>_rus</code>, <code>-en</code>, <code>.ger</code>…; und when there is none) and changeable. It is written into the track in the form the container expects (three letters; <code>deu</code> in MP4, <code>ger</code> in MKV and MOV; a few languages, Croatian and Serbian among them, have no code in MOV, and the plan says so) with the language's name as the track's title. The Language token puts the code into the file name; with one file per video the codes of all tracks, joined with +.</p>
<p><b>Offset (ms)</b>, from −60000 to 60000, moves a track: a positive offset starts it later, a negative one drops its beginning. The track is still copied where the container allows it; in MKV, WebM and MPEG-TS a track that starts earlier is transcoded, and the plan says so. The offset counts in the output's length.</p>
<p><b>Sync: Find from the video's audio</b> finds each offset for you. A dub, a remaster or a separately recorded track shares its music and effects with the video's own sound: once a pair is known and both files are analysed, the audio is compared with the video's first audio track. The row shows <i>Finding sync…</i>, then the found offset in its Offset field, marked <i>found</i> with how sure it is. Start waits for these analyses as it waits for the files' analysis. A value you type wins and is marked <i>manual</i>; <i>Use found</i> clears it back to the found offset. <b>Manual offsets</b> (default) uses only what you type.</p>
<ul>
<li>An audio at another speed than the picture — a dub made on a 25 fps master under a 23.976 fps picture runs 4.3 % fast — shows a line such as <i>Speed: 25 → 23.976 (slowed 4.1 %)</i> and is conformed to the picture as it is transcoded. <b>Speed conform: Keep pitch</b> (default) stretches it so it sounds as before; <b>Pitch follows speed</b> plays it slower or faster as a tape or a PAL transfer does. The conformed length is what Shortest and Longest, the cut and the output check count.</li>
<li><i>Does not match the video's audio</i>: the two share nothing (another episode's dub, a wrong file). The pair makes no output; <b>Use it anyway</b> runs it with an offset of 0, which you can change.</li>
<li><i>Sync unsure — check it</i>: the found offset is shown but not used until you press <b>Use found offset</b> or type one.</li>
<li>A video without sound has nothing to compare with: the note says so and the manual offset applies. An analysis that fails shows why on the row, and the manual offset applies too.</li>
</ul>
<p>The plan lists each track's offset and speed, and the delivery report states for each track its offset, speed, whether it was found or typed, the verdict and how sure it was.</p>`,
      },
      faq: {
        title: 'FAQ',
        body: `Which formats are supported?
Video: mp4, m4v, mov, mkv, webm, ts, m2ts and mts. Audio: wav, w64, aif, aiff, aifc, m4a, mp3, flac, ogg, oga, opus, aac, ac3, eac3, mka, caf and wv. Folders can be dropped too; the files inside them are added (up to 5,000 files at a time).

How do I pair files one to one — video 1 with audio 1, video 2 with audio 2?
Give each pair its own task: + Add task, then put one video and one audio into each. Every 1×1 task gives exactly one output.

Does TrackWeld change the picture?
No. The video stream is copied bit for bit. The only exception is the Longest mode with Freeze last frame or Black frame, which re-encodes the video to extend it; the plan preview warns about it.

Why is Start disabled?
Either there is nothing to process yet, files are still being analysed (the output names are known only once every file is read), or the plan has an error: the formula is empty, two outputs would get the same name, or an output would replace a file on the board. The plan preview names the problem; add tokens to the formula, or see Name conflicts.

The plan has more than 100 operations. Is that a problem?
No, it only takes time. Each operation is a separate ffmpeg run, usually about as fast as copying the file.

ffmpeg is not available. What now?
On the first launch TrackWeld downloads ffmpeg by itself (about 42 MB); internet is needed only for that. If the download fails, fix the cause shown — connection, disk space or permissions — and press Try again, or point TrackWeld to an ffmpeg you already have with Locate ffmpeg manually.`,
      },
    },
    tokenSections: {
      language: {
        title: 'Language',
        body: 'The language code of the audio, as it is written into its track: rus, eng, deu… (und when the audio has none). With one file per video it is the codes of all its tracks joined with +, for example rus+eng. See Dubbing delivery for where the language comes from.',
      },
      video: {
        title: 'Video',
        body: `<p>The name of the source video file without its extension. With the default settings <code>Promo_Final.mov</code> gives <code>Promo Final</code>.</p>
<p>Click the chip to set how the name is processed, in this order:</p>
<ul>
<li><b>Replace</b> — every occurrence of one text is replaced with another; on by default, turning "_" into a space;</li>
<li><b>Replace spaces with</b> — underscore, dash or dot, or spaces removed altogether;</li>
<li><b>Wrap in parens</b> — the name is put in parentheses: <code>(Promo Final)</code>.</li>
</ul>
<p>The Video and Audio tokens have separate settings. <b>Reset</b> restores the defaults.</p>`,
      },
      audio: {
        title: 'Audio',
        body: `<p>The name of the source audio file without its extension. With the default settings <code>mix_ru.wav</code> gives <code>mix ru</code>.</p>
<p>Click the chip to set how the name is processed, in this order:</p>
<ul>
<li><b>Replace</b> — every occurrence of one text is replaced with another; on by default, turning "_" into a space;</li>
<li><b>Replace spaces with</b> — underscore, dash or dot, or spaces removed altogether: with a dash, <code>mix_ru</code> becomes <code>mix-ru</code>;</li>
<li><b>Wrap in parens</b> — the name is put in parentheses: <code>(mix ru)</code>.</li>
</ul>
<p>The Audio and Video tokens have separate settings. <b>Reset</b> restores the defaults.</p>`,
      },
      separator: {
        title: 'Separator',
        body: `Puts a fixed character between other tokens: underscore "_" (default), dash "-", space, dot "." or nothing at all.

The formula may hold as many separators as you need. All of them use the one character chosen in the separator settings, so changing it on one chip changes every separator.`,
      },
      counter: {
        title: 'Counter',
        body: `A running number. Start is the first value (1 by default), Step is added for each next output, and Padding (width) is the number of digits, filled with leading zeros: with width 3 the numbers run 001, 002, 003. A longer number is never cut.

Counter resets decides where counting starts again:
per task — each task counts from the start;
across the whole plan — one count through all tasks;
when video changes — the outputs of each video are numbered separately: V1+A1 is 1, V1+A2 is 2, V2+A1 is 1 again;
when audio changes — the same for each audio file.`,
      },
      today: {
        title: 'Today',
        body: 'The date the plan is built, in the chosen format: 26y05m10d (default), 2026-05-10, 10-05-2026 or 20260510. Custom format takes a template of your own in which YYYY, YY, MM and DD become the year, the two-digit year, the month and the day; for example DD.MM.YYYY gives 10.05.2026.',
      },
      duration: {
        title: 'Duration',
        body: `A length in whole seconds, in one of three formats: 01h05m32s (hours, minutes, seconds), 6532 (minutes and seconds) or 3932 (seconds).

Duration source: Video is the length of the video file, Audio the length of the audio file, and Effective (default) the length of the output as the duration mode sets it, shortest or longest.`,
      },
      fps: {
        title: 'FPS',
        body: 'The frame rate of the source video: 25, 25fps (default) or 25.000. Fractional rates are written as 29.97 or 23.976 in the first two formats and with exactly three decimals in the last one.',
      },
      prjName: {
        title: 'prjName',
        body: `A project name, taken from a folder of the source path or typed by hand.

File's folder takes the name of the folder that holds the file; One level up and Two levels up go one or two folders higher. Path source chooses whether the video's or the audio's path is used. For /Projects/Film/audio/mix_ru.wav with the audio as the source, File's folder gives "audio" and One level up gives "Film".

Custom text (default) puts in the text you type, NAME unless you change it. The same text is used when the path has no folder at the chosen level.`,
      },
      customText: {
        title: 'Custom Text',
        body: `A fixed text, the same for every output: a version tag such as v1, a client's name, a delivery code.

There are two independent tokens, CUSTOM 1 and CUSTOM 2, each with its own text. An empty text adds nothing to the name.`,
      },
    },
  },
};
