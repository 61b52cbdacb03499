// The list of help sections on the left; only the current one is in the tab order (the arrow keys move on).
import { useTranslation } from 'react-i18next';
import { coloursOfToken } from '../tokenColours';
import { HELP_ENTRIES } from './helpModel';
import './HelpNav.css';

interface HelpNavProps {
  current: string;
  registerNav(anchor: string): (element: HTMLButtonElement | null) => void;
  onSelect(anchor: string): void;
}

export function HelpNav({ current, registerNav, onSelect }: HelpNavProps) {
  const { t } = useTranslation();
  return (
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
                onClick={() => onSelect(entry.anchor)}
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
  );
}
