// The help: a modal box with the sections listed on the left and their contents in one scrolling column on the
// right. It opens at the section asked for; clicks and the arrow keys move between sections.
import { Fragment, useEffect, useId, useLayoutEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { getAppStore, useAppStore } from '../../state/flows/appStore';
import { coloursOfToken } from '../tokenColours';
import {
  HELP_ENTRIES,
  HOTKEY_GROUPS,
  hasMarkup,
  keyCombinations,
  openingAnchor,
  paragraphsOf,
  stepSection,
  type HelpEntry,
} from './helpModel';
import { Modal } from './Modal';
import { Tooltip } from './Tooltip';
import './HelpView.css';

export function HelpView() {
  const open = useAppStore((state) => state.ui.helpOpen);
  return open ? <HelpBox /> : null;
}

const close = () => getAppStore().getState().setHelpOpen(false);

function HelpBox() {
  const { t, i18n } = useTranslation();
  const titleId = useId();
  const requested = useAppStore((state) => state.ui.helpAnchor);
  const version = useAppStore((state) => state.appVersion);
  const [current, setCurrent] = useState(() => openingAnchor(requested));

  const columnRef = useRef<HTMLDivElement>(null);
  const spacerRef = useRef<HTMLDivElement>(null);
  const sections = useRef(new Map<string, HTMLElement>());
  const navButtons = useRef(new Map<string, HTMLButtonElement>());
  const firstFocus = useRef<HTMLButtonElement | null>(null);

  const scrollToSection = (anchor: string, smooth: boolean) => {
    const column = columnRef.current;
    const target = sections.current.get(anchor);
    if (!column || !target) return;
    const top = target.getBoundingClientRect().top - column.getBoundingClientRect().top + column.scrollTop;
    if (typeof column.scrollTo === 'function') column.scrollTo({ top, behavior: smooth ? 'smooth' : 'auto' });
    else column.scrollTop = top;
  };

  const select = (anchor: string, focusNav: boolean) => {
    setCurrent(anchor);
    scrollToSection(anchor, true);
    const button = navButtons.current.get(anchor);
    if (focusNav) button?.focus();
    else button?.scrollIntoView?.({ block: 'nearest' });
  };

  // Room below the last section, so that every section, the last one too, can be brought to the column's top.
  useLayoutEffect(() => {
    const column = columnRef.current;
    const spacer = spacerRef.current;
    const last = sections.current.get(HELP_ENTRIES.at(-1)!.anchor);
    if (!column || !spacer || !last) return;
    spacer.style.height = `${Math.max(0, column.clientHeight - last.offsetHeight)}px`;
  }, [i18n.language]);

  // The jump to the opening section, once laid out, without animation.
  useLayoutEffect(() => {
    scrollToSection(current, false);
    navButtons.current.get(current)?.scrollIntoView?.({ block: 'nearest' });
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only when the help opens
  }, []);

  // Asked for another section while open (F1 over the help goes back to "about").
  const firstRequest = useRef(requested);
  useEffect(() => {
    if (requested === firstRequest.current) return;
    firstRequest.current = requested;
    select(openingAnchor(requested), false);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- select only reads refs and setters
  }, [requested]);

  const onKey = (event: KeyboardEvent): boolean => {
    switch (event.key) {
      case 'Escape':
        close();
        return true;
      case 'ArrowDown':
      case 'ArrowUp': {
        const next = stepSection(current, event.key === 'ArrowDown' ? 1 : -1);
        if (next !== current) select(next, true);
        else navButtons.current.get(current)?.focus();
        return true;
      }
      default:
        return false;
    }
  };

  const register = (anchor: string) => (element: HTMLElement | null) => {
    if (element) sections.current.set(anchor, element);
    else sections.current.delete(anchor);
  };

  const registerNav = (anchor: string) => (element: HTMLButtonElement | null) => {
    if (element) navButtons.current.set(anchor, element);
    else navButtons.current.delete(anchor);
    if (anchor === current && element && firstFocus.current === null) firstFocus.current = element;
  };

  const tokenEntries = HELP_ENTRIES.filter((entry) => entry.kind === 'token');

  return (
    <Modal labelledBy={titleId} onDismiss={close} onKey={onKey} initialFocus={firstFocus} backdropLayer="popover" className="help-box">
      <header className="help-header">
        <h2 id={titleId} className="help-title">
          {t('help.title')}
        </h2>
        <Tooltip text={t('common.close')} side="bottom">
          <button type="button" className="icon-btn help-close" aria-label={t('common.close')} onClick={close}>
            ✕
          </button>
        </Tooltip>
      </header>

      <div className="help-main">
        <nav className="help-nav" aria-label={t('help.title')}>
          <ul>
            {HELP_ENTRIES.map((entry) =>
              entry.kind === 'heading' ? (
                <li key={entry.anchor} className="help-nav-heading">
                  {t(entry.titleKey)}
                </li>
              ) : (
                <li key={entry.anchor}>
                  <button
                    ref={registerNav(entry.anchor)}
                    type="button"
                    className={`help-nav-item help-nav-${entry.kind}`}
                    aria-current={entry.anchor === current ? 'true' : undefined}
                    tabIndex={entry.anchor === current ? 0 : -1}
                    onClick={() => select(entry.anchor, false)}
                  >
                    {entry.kind === 'token' ? (
                      <span className="help-nav-bullet" style={{ background: coloursOfToken(entry.tokens[0]!.id).text }} aria-hidden="true" />
                    ) : null}
                    <span className="help-nav-label">{t(entry.titleKey)}</span>
                  </button>
                </li>
              ),
            )}
          </ul>
        </nav>

        {/* focusable, so the keyboard can page through a long section */}
        <div ref={columnRef} className="help-content" tabIndex={0}>
          {HELP_ENTRIES.map((entry) => {
            if (entry.kind === 'token') return null; // drawn inside the tokens section
            return (
              <section key={entry.anchor} ref={register(entry.anchor)} className="help-section" data-anchor={entry.anchor}>
                <h3 className="help-section-title">{t(entry.titleKey)}</h3>
                {entry.anchor === 'hotkeys' ? <HotkeyTables /> : <HelpBody text={t(entry.bodyKey)} />}
                {entry.anchor === 'about' ? (
                  <p className="help-about-version mono">
                    TrackWeld {version}
                  </p>
                ) : null}
                {entry.kind === 'heading'
                  ? tokenEntries.map((token) => (
                      <TokenBlock key={token.anchor} entry={token} sectionRef={register(token.anchor)} />
                    ))
                  : null}
              </section>
            );
          })}
          <div ref={spacerRef} aria-hidden="true" />
        </div>
      </div>

      <footer className="help-footer">{t('help.docsHint', { version })}</footer>
    </Modal>
  );
}

function TokenBlock({ entry, sectionRef }: { entry: HelpEntry; sectionRef: (element: HTMLElement | null) => void }) {
  const { t } = useTranslation();
  return (
    <article ref={sectionRef} className="help-token" data-anchor={entry.anchor}>
      <div className="help-token-head">
        {entry.tokens.map((token) => {
          const colours = coloursOfToken(token.id);
          return (
            <span
              key={token.id}
              className="help-token-badge mono"
              style={{ color: colours.text, background: colours.background, borderColor: colours.border }}
            >
              {token.token}
            </span>
          );
        })}
        <h4 className="help-token-title">{t(entry.titleKey)}</h4>
      </div>
      <HelpBody text={t(entry.bodyKey)} />
    </article>
  );
}

/** Markup is shown as markup (the texts are the program's own); anything else as paragraphs. */
function HelpBody({ text }: { text: string }) {
  if (hasMarkup(text)) return <div className="help-body" dangerouslySetInnerHTML={{ __html: text }} />;
  return (
    <div className="help-body">
      {paragraphsOf(text).map((paragraph, i) => (
        <p key={i}>{paragraph}</p>
      ))}
    </div>
  );
}

function HotkeyTables() {
  const { t } = useTranslation();
  return (
    <div className="help-hotkeys">
      {HOTKEY_GROUPS.map((group) => (
        <div key={group.titleKey} className="help-hotkey-group">
          <h4 className="help-hotkey-title">{t(group.titleKey)}</h4>
          <table className="help-hotkey-table">
            <tbody>
              {group.rows.map((row) => (
                <tr key={row.actionKey}>
                  <td className="help-hotkey-keys">
                    {keyCombinations(row).map((caps, i) => (
                      <Fragment key={i}>
                        {i > 0 ? <span className="help-key-or">/</span> : null}
                        {caps.map((cap, j) => (
                          <Fragment key={j}>
                            {j > 0 ? <span className="help-key-plus">+</span> : null}
                            <kbd className="help-key">{cap}</kbd>
                          </Fragment>
                        ))}
                      </Fragment>
                    ))}
                  </td>
                  <td className="help-hotkey-action">{t(row.actionKey)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      ))}
      <p className="help-mouse-hint">{t('help.mouseHint')}</p>
    </div>
  );
}
