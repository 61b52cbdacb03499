import { describe, expect, it } from 'vitest';
import { HELP_ENTRIES, hasMarkup, keyCombinations, openingAnchor, paragraphsOf, stepSection } from './helpModel';

describe('help sections', () => {
  it('lists the token sub-entries between the tokens heading and "output", one per help anchor', () => {
    const anchors = HELP_ENTRIES.map((entry) => entry.anchor);
    expect(anchors.slice(anchors.indexOf('naming'), anchors.indexOf('output') + 1)).toEqual([
      'naming',
      'tokens',
      'token-video',
      'token-audio',
      'token-language',
      'token-separator',
      'token-counter',
      'token-today',
      'token-duration',
      'token-fps',
      'token-prjname',
      'token-customtext',
      'output',
    ]);
    const customText = HELP_ENTRIES.find((entry) => entry.anchor === 'token-customtext')!;
    expect(customText.titleKey).toBe('help.tokenSections.customText.title');
    expect(customText.tokens.map((token) => token.id)).toEqual(['customText1', 'customText2']);
    expect(HELP_ENTRIES.find((entry) => entry.anchor === 'file-checkboxes')!.bodyKey).toBe('help.sections.fileCheckboxes.body');
  });

  it.each([
    ['faq', 1, 'faq'],
    ['about', -1, 'about'],
    ['token-video', -1, 'naming'],
    ['naming', 1, 'token-video'],
    ['token-customtext', 1, 'output'],
    ['tokens', 1, 'token-video'],
    ['nowhere', 1, 'about'],
  ] as const)('from %s by %i goes to %s', (from, direction, to) => {
    expect(stepSection(from, direction)).toBe(to);
  });

  it.each([
    [undefined, 'about'],
    ['duration', 'duration'],
    ['token-counter', 'token-counter'],
    ['no-such-section', 'about'],
  ])('opens at %s → %s', (requested, anchor) => {
    expect(openingAnchor(requested)).toBe(anchor);
  });
});

describe('help bodies', () => {
  it.each([
    ['<p>markup</p>', true],
    ['a line</b> closing', true],
    ['1 < 2 and 3 > 2', false],
    ['<3 tokens>', false],
    ['a < b', false],
    ['plain text', false],
    ['open <b without end', false],
  ])('%j is markup: %s', (text, markup) => {
    expect(hasMarkup(text)).toBe(markup);
  });

  it('splits plain text at blank lines and keeps single line breaks', () => {
    expect(paragraphsOf('First line\nsame paragraph\n\n  \nSecond\r\n\r\nThird\n')).toEqual([
      'First line\nsame paragraph',
      'Second',
      'Third',
    ]);
  });
});

describe('hotkey caps', () => {
  it.each([
    [{ mod: true, key: 'Enter', actionKey: 'controls.start' }, [['Ctrl', 'Enter']]],
    [{ mod: true, key: '?', alternative: 'F1', actionKey: 'controls.help' }, [['Ctrl', '?'], ['F1']]],
    [{ mod: false, key: 'Esc', actionKey: 'common.close' }, [['Esc']]],
  ])('%j', (row, caps) => {
    expect(keyCombinations(row)).toEqual(caps);
  });
});
