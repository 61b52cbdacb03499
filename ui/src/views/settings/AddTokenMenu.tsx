// The "+ Add token" button and its menu of the tokens the formula may still take, grouped by kind. The arrow keys,
// Home and End move between the items; Escape and a press outside close it.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { addMenuGroups } from '../../state/rules/naming/formulaTokens';
import { useAppStore } from '../../state/flows/appStore';
import type { FormulaItem } from '../../state/rules/types';
import { tokenColourStyle } from '../tokenColours';
import './AddTokenMenu.css';

/** The item a menu key moves the focus to, from the focused one (-1 for none), or undefined for other keys. */
function menuKeyTarget(key: string, at: number, count: number): number | undefined {
  switch (key) {
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    case 'ArrowDown':
      return Math.min(count - 1, at + 1);
    case 'ArrowUp':
      return Math.max(0, at - 1);
    default:
      return undefined;
  }
}

export function AddTokenMenu({ formula }: { formula: FormulaItem[] }) {
  const { t } = useTranslation();
  const addFormulaToken = useAppStore((state) => state.addFormulaToken);
  const [open, setOpen] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    menuRef.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
    const onPointerDown = (event: PointerEvent) => {
      if (!rootRef.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('pointerdown', onPointerDown, true);
    return () => document.removeEventListener('pointerdown', onPointerDown, true);
  }, [open]);

  const closeToButton = () => {
    setOpen(false);
    buttonRef.current?.focus();
  };
  const onMenuKey = (event: KeyboardEvent) => {
    if (event.key === 'Escape') {
      event.stopPropagation();
      closeToButton();
      return;
    }
    const items = [...(menuRef.current?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? [])];
    const next = menuKeyTarget(event.key, items.indexOf(document.activeElement as HTMLElement), items.length);
    if (next === undefined) return;
    event.preventDefault();
    items[next]?.focus();
  };

  return (
    <div ref={rootRef} className="add-token">
      <button
        ref={buttonRef}
        type="button"
        className="add-token-button"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        {'+ '}
        {t('formula.addToken')}
      </button>
      {open ? (
        <div ref={menuRef} className="add-token-menu" role="menu" aria-label={t('formula.addToken')} onKeyDown={onMenuKey}>
          <MenuGroups
            formula={formula}
            onAdd={(tokenId) => {
              addFormulaToken(tokenId);
              closeToButton();
            }}
          />
        </div>
      ) : null}
    </div>
  );
}

function MenuGroups({ formula, onAdd }: { formula: FormulaItem[]; onAdd(tokenId: string): void }) {
  const { t } = useTranslation();
  return addMenuGroups(formula).map((group) => (
    <div key={group.category} role="group" aria-labelledby={`add-token-${group.category}`} className="add-token-group">
      <div id={`add-token-${group.category}`} className="add-token-group-title">
        {t(group.titleKey)}
      </div>
      <div className="add-token-items">
        {group.tokens.map((definition) => (
          <button
            key={definition.id}
            type="button"
            role="menuitem"
            className="add-token-item"
            style={tokenColourStyle(definition.id)}
            onClick={() => onAdd(definition.id)}
          >
            {t(definition.i18nKey)}
          </button>
        ))}
      </div>
    </div>
  ));
}
