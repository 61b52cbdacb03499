// @vitest-environment jsdom
// The page's words for outputs already there: the plan preview's amber row and the question at Start.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { audio, task, video } from '../../state/rules/__fixtures__/media';
import { setTransport } from '../../state/backend/bridge';
import { defaultSettings } from '../../state/rules/settings/settings';
import { getAppStore } from '../../state/flows/appStore';
import { initialInterfaceState } from '../../state/store/store';
import { FakeBackend } from '../../state/testkit/fakeBackend';
import { i18n } from '../../texts/i18n';
import { ExistingOutputsQuestion } from './ExistingOutputsQuestion';
import { PlanPreview } from '../preview/PlanPreview';

const store = () => getAppStore().getState();
let backend: FakeBackend;

beforeEach(() => {
  backend = new FakeBackend();
  setTransport(backend);
  act(() => getAppStore().setState({ currentPlan: null, ui: initialInterfaceState, notifications: [] }));
});
afterEach(() => {
  cleanup();
  setTransport(null);
  void i18n.changeLanguage('en');
});

describe('the plan preview with outputs already there', () => {
  it.each([
    ['en', 'ask', 7, '⚠7 outputs will replace existing files: Promo_m1.mov, Promo_m2.mov, Promo_m3.mov, Promo_m4.mov, Promo_m5.mov and 2 more'],
    ['en', 'replace', 1, '⚠1 output will replace an existing file: Promo_m1.mov'],
    ['en', 'skipComplete', 2, '⚠2 outputs already exist, the complete ones are kept: Promo_m1.mov, Promo_m2.mov'],
    ['ru', 'ask', 3, '⚠3 результата заменят существующие файлы: Promo_m1.mov, Promo_m2.mov, Promo_m3.mov'],
    ['ru', 'ask', 7, '⚠7 результатов заменят существующие файлы: Promo_m1.mov, Promo_m2.mov, Promo_m3.mov, Promo_m4.mov, Promo_m5.mov и ещё 2'],
    ['ru', 'replace', 1, '⚠1 результат заменит существующий файл: Promo_m1.mov'],
  ] as const)('%s, %s, %d there: %s', async (language, existingOutputs, count, text) => {
    await act(() => i18n.changeLanguage(language));
    for (let i = 1; i <= count; i += 1) backend.files.set(`/m/Promo_m${i}.mov`, { fileId: `1:${i}` });
    const audios = Array.from({ length: 8 }, (_, i) => audio(`/m/m${i + 1}.wav`));
    act(() => getAppStore().setState({ tasks: [task('t1', 0, [video('/v/Promo.mov')], audios)], settings: { ...defaultSettings, existingOutputs } }));
    render(<PlanPreview />);
    const row = await waitFor(() => screen.getByTestId('existing-outputs'), { timeout: 2000 });
    expect(row.textContent).toBe(text);
    expect(screen.getByTestId('plan-count').className).toContain('pp-badge--amber');
  });
});

describe('the question at Start', () => {
  it.each([
    ['Replace', 'replace'],
    ['Skip the complete ones', 'skip-complete'],
    ['Cancel', null],
  ] as const)('"%s" answers %s', (button, choice) => {
    const answer = vi.fn();
    act(() => store().setExistingOutputsQuestion({ count: 7, names: ['a.mov', 'b.mov', 'c.mov', 'd.mov', 'e.mov'], answer }));
    render(<ExistingOutputsQuestion />);
    const dialog = screen.getByRole('dialog', { name: '7 outputs already exist' });
    expect(dialog.textContent).toContain('a.mov\nb.mov\nc.mov\nd.mov\ne.mov\nand 2 more');
    // Nothing is chosen for the user by a stray Enter: the focus starts on Cancel.
    expect(document.activeElement?.textContent).toBe('Cancel');
    fireEvent.click(screen.getByRole('button', { name: button }));
    expect(answer.mock.calls).toEqual([[choice]]);
  });

  it('Escape cancels; the Russian title has its plural form', async () => {
    await act(() => i18n.changeLanguage('ru'));
    const answer = vi.fn();
    act(() => store().setExistingOutputsQuestion({ count: 3, names: ['a.mov', 'b.mov', 'c.mov'], answer }));
    render(<ExistingOutputsQuestion />);
    screen.getByRole('dialog', { name: '3 результата уже существуют' });
    screen.getByRole('button', { name: 'Пропустить готовые' });
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(answer.mock.calls).toEqual([[null]]);
  });
});
