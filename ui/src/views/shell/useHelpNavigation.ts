// Where the help is: the current section, the scrolling of the contents column to a section, and the keys and
// requests that move between sections.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { HELP_ENTRIES, openingAnchor, stepSection } from './helpModel';

export function useHelpNavigation(requested: string | undefined, language: string, close: () => void) {
  const { columnRef, spacerRef, scrollToSection, register } = useSectionColumn(language);
  const [current, setCurrent] = useState(() => openingAnchor(requested));

  const navButtons = useRef(new Map<string, HTMLButtonElement>());
  const firstFocus = useRef<HTMLButtonElement | null>(null);

  const select = (anchor: string, focusNav: boolean) => {
    setCurrent(anchor);
    scrollToSection(anchor, true);
    const button = navButtons.current.get(anchor);
    if (focusNav) button?.focus();
    else button?.scrollIntoView?.({ block: 'nearest' });
  };

  // The jump to the opening section, once laid out, without animation.
  useLayoutEffect(() => {
    scrollToSection(current, false);
    navButtons.current.get(current)?.scrollIntoView?.({ block: 'nearest' });
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only when the help opens
  }, []);

  // The other language's texts are longer or shorter: the section read stays at the top.
  const shownLanguage = useRef(language);
  useLayoutEffect(() => {
    if (shownLanguage.current === language) return;
    shownLanguage.current = language;
    scrollToSection(current, false);
    navButtons.current.get(current)?.scrollIntoView?.({ block: 'nearest' });
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only when the language changes
  }, [language]);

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

  const registerNav = (anchor: string) => (element: HTMLButtonElement | null) => {
    if (element) navButtons.current.set(anchor, element);
    else navButtons.current.delete(anchor);
    if (anchor === current && element && firstFocus.current === null) firstFocus.current = element;
  };

  return { current, select, onKey, register, registerNav, columnRef, spacerRef, firstFocus };
}

/** The sections and the column they scroll in: their registration, the scroll to one, the room below the last. */
function useSectionColumn(language: string) {
  const columnRef = useRef<HTMLDivElement>(null);
  const spacerRef = useRef<HTMLDivElement>(null);
  const sections = useRef(new Map<string, HTMLElement>());
  const scrollToSection = (anchor: string, smooth: boolean) => {
    const column = columnRef.current;
    const target = sections.current.get(anchor);
    if (!column || !target) return;
    // The box grows into place as it opens (a slight scale): on-screen distances are divided back to the column's own.
    const scale = column.offsetHeight > 0 ? column.getBoundingClientRect().height / column.offsetHeight : 1;
    const top = (target.getBoundingClientRect().top - column.getBoundingClientRect().top) / (scale > 0 ? scale : 1) + column.scrollTop;
    if (typeof column.scrollTo === 'function') column.scrollTo({ top, behavior: smooth ? 'smooth' : 'auto' });
    else column.scrollTop = top;
  };

  // Room below the last section, so that every section, the last one too, can be brought to the column's top.
  useLayoutEffect(() => {
    const column = columnRef.current;
    const spacer = spacerRef.current;
    const last = sections.current.get(HELP_ENTRIES.at(-1)!.anchor);
    if (!column || !spacer || !last) return;
    spacer.style.height = `${Math.max(0, column.clientHeight - last.offsetHeight)}px`;
  }, [language]);

  const register = (anchor: string) => (element: HTMLElement | null) => {
    if (element) sections.current.set(anchor, element);
    else sections.current.delete(anchor);
  };

  return { columnRef, spacerRef, scrollToSection, register };
}
