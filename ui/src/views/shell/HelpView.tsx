// The help: a modal box with the sections listed on the left and their contents in one scrolling column on the
// right. It opens at the section asked for; clicks and the arrow keys move between sections.
import { useId } from 'react';
import { useTranslation } from 'react-i18next';
import { getAppStore, useAppStore } from '../../state/flows/appStore';
import { HelpNav } from './HelpNav';
import { HelpSections } from './HelpSections';
import { Modal } from '../controls/Modal';
import { Tooltip } from '../controls/Tooltip';
import { useHelpNavigation } from './useHelpNavigation';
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
  const { current, select, onKey, register, registerNav, columnRef, spacerRef, firstFocus } = useHelpNavigation(
    requested,
    i18n.language,
    close,
  );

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
        <HelpNav current={current} registerNav={registerNav} onSelect={(anchor) => select(anchor, false)} />
        <HelpSections version={version} columnRef={columnRef} spacerRef={spacerRef} register={register} />
      </div>

      <footer className="help-footer">{t('help.docsHint', { version })}</footer>
    </Modal>
  );
}
