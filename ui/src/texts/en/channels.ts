// Channels and tracks: stem sets joined into one track, the stereo downmix setting, a row's channel choice, the
// plan's entries about them and how the preview names a track's layout.
export const channelsArea = {
  channels: {
    downmixLabel: 'Stereo downmix',
    downmixShort: 'Downmix',
    downmixOff: 'Off',
    downmixOffDescription: 'Each track keeps only its own channels.',
    downmixAdd: 'Add a stereo track',
    downmixAddDescription: 'Each 5.1 or 7.1 track is followed by its stereo downmix (centre and surrounds at −3 dB, LFE left out, never clipping), in its language, titled "<Language> Stereo".',
    pickLabel: 'Channels',
    asTheyAre: 'As they are',
    dualMono: 'Mono → dual mono',
    downmix: 'Downmix to stereo',
    pick: 'Pick…',
    pickChannels: 'Channels',
    pickLayout: 'Layout',
    stemsBadge: '{{layout}} from {{count}} files',
    stemsSplit: 'Split into files',
    stemsSplitTitle: 'Use each file of the set as a track of its own',
    stemsJoin: 'Join the stems',
    stemsIncomplete: '{{layout}} stems: {{missing}} missing',
    stemsMismatch: 'Stems do not fit: {{reason}}',
    layout: {
      stems: '{{layout}} ({{count}} files)',
      downmix: '{{layout}} downmix',
      dualMono: '{{layout}} dual mono',
      pick: '{{layout}} from channels {{channels}}',
    },
    mismatch: {
      twice: 'a channel is given twice',
      notMono: 'a file is not mono',
      rate: 'their sample rates differ',
      length: 'their lengths differ by more than 1 ms',
    },
    refused: {
      dualMonoNeedsMono: 'dual mono needs a mono file (it has {{channels}} channels)',
      downmixNeedsSurround: 'a downmix needs a 5.1 or 7.1 file (it has {{channels}} channels)',
      pickOutside: 'the picked channels are not in the file (it has {{channels}})',
    },
    validation: {
      stemsIncomplete: '{{set}}: the {{layout}} stem set lacks {{missing}} and makes no track ({{files}})',
      stemsMismatch: '{{set}}: the stems make no track, {{reason}} ({{files}})',
      notApplicable: '{{file}}: its channels are kept as they are, {{reason}}',
      transcode: '{{file}}: its channels are made by a filter, so it is encoded to {{target}}',
    },
  },
};
