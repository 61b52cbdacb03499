// The confirmation dialog the views open through the store's showConfirmDialog: a title, a body, Cancel (focused,
// so a stray Enter cancels) and Confirm (red for destructive actions). Enter elsewhere in the box confirms.
import { useId, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { getAppStore, useAppStore } from '../../state/flows/appStore';
import { type ConfirmDialog as ConfirmDialogRecord } from '../../state/store/store';
import { Modal } from '../controls/Modal';
import './ConfirmDialog.css';

export function ConfirmDialog() {
  const dialog = useAppStore((state) => state.ui.confirmDialog);
  // a new record is a new dialog: fresh focus, fresh handlers
  return dialog ? <ConfirmBox key={dialogKey(dialog)} dialog={dialog} /> : null;
}

const keys = new WeakMap<ConfirmDialogRecord, number>();
let nextKey = 0;
function dialogKey(dialog: ConfirmDialogRecord): number {
  let key = keys.get(dialog);
  if (key === undefined) keys.set(dialog, (key = ++nextKey));
  return key;
}

function ConfirmBox({ dialog }: { dialog: ConfirmDialogRecord }) {
  const { t } = useTranslation();
  const titleId = useId();
  const cancelRef = useRef<HTMLButtonElement>(null);
  const danger = dialog.tone === 'danger';

  const close = () => getAppStore().getState().closeConfirmDialog();
  const confirm = () => {
    close();
    dialog.onConfirm();
  };

  const onKey = (event: KeyboardEvent): boolean => {
    if (event.key !== 'Escape') return false;
    close();
    return true;
  };

  return (
    <Modal labelledBy={titleId} onDismiss={close} onEnter={confirm} onKey={onKey} initialFocus={cancelRef} className="confirm-box">
      <div className="confirm-main">
        {danger ? (
          <span className="confirm-mark" aria-hidden="true">
            !
          </span>
        ) : null}
        <div className="confirm-texts">
          <h2 id={titleId} className="confirm-title">
            {dialog.title}
          </h2>
          <p className="confirm-body">{dialog.body}</p>
        </div>
      </div>
      <div className="confirm-actions">
        <button ref={cancelRef} type="button" className="btn" onClick={close}>
          {dialog.cancelLabel ?? t('common.cancel')}
        </button>
        <button type="button" className={danger ? 'btn btn-danger confirm-go' : 'btn confirm-go confirm-go-default'} onClick={confirm}>
          {dialog.confirmLabel ?? t('common.confirm')}
        </button>
      </div>
    </Modal>
  );
}
