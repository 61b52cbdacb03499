// The help contents in one scrolling column: every section in order, the token blocks inside the tokens section
// and the hotkey tables.
import { Fragment, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { tokenColourStyle } from '../tokenColours';
import { HELP_ENTRIES, HOTKEY_GROUPS, hasMarkup, keyCombinations, paragraphsOf, type HelpEntry } from './helpModel';
import './HelpSections.css';

interface HelpSectionsProps {
  version: string;
  columnRef: RefObject<HTMLDivElement | null>;
  spacerRef: RefObject<HTMLDivElement | null>;
  register(anchor: string): (element: HTMLElement | null) => void;
}

export function HelpSections({ version, columnRef, spacerRef, register }: HelpSectionsProps) {
  const { t } = useTranslation();
  const tokenEntries = HELP_ENTRIES.filter((entry) => entry.kind === 'token');
  return (
    // focusable, so the keyboard can page through a long section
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
  );
}

function TokenBlock({ entry, sectionRef }: { entry: HelpEntry; sectionRef: (element: HTMLElement | null) => void }) {
  const { t } = useTranslation();
  return (
    <article ref={sectionRef} className="help-token" data-anchor={entry.anchor}>
      <div className="help-token-head">
        {entry.tokens.map((token) => (
          <span key={token.id} className="help-token-badge mono" style={tokenColourStyle(token.id)}>
            {token.token}
          </span>
        ))}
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
