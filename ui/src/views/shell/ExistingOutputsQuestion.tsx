// The question Start asks when outputs are already there and the setting says "Ask": Replace, Skip the complete
// ones, or Cancel (which runs nothing). Escape and the backdrop cancel; Enter presses the focused button.
import { useId, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { useAppStore } from '../../state/flows/appStore';
import type { ExistingOutputsQuestion as Question } from '../../state/store/slices/interfaceSlice';
import { Modal } from '../controls/Modal';
import './ConfirmDialog.css';
import './ExistingOutputsQuestion.css';

export function ExistingOutputsQuestion() {
  const question = useAppStore((state) => state.ui.existingOutputsQuestion);
  return question ? <QuestionBox question={question} /> : null;
}

function QuestionBox({ question }: { question: Question }) {
  const { t } = useTranslation();
  const titleId = useId();
  const cancelRef = useRef<HTMLButtonElement>(null);
  const cancel = () => question.answer(null);
  const onKey = (event: KeyboardEvent): boolean => {
    if (event.key !== 'Escape') return false;
    cancel();
    return true;
  };
  const more = question.count - question.names.length;
  return (
    <Modal labelledBy={titleId} onDismiss={cancel} onKey={onKey} initialFocus={cancelRef} className="confirm-box existing-question">
      <div className="confirm-texts">
        <h2 id={titleId} className="confirm-title">
          {t('existingOutputs.questionTitle', { count: question.count })}
        </h2>
        <p className="confirm-body">
          {question.names.join('\n')}
          {more > 0 ? `\n${t('existingOutputs.more', { count: more })}` : ''}
        </p>
        <p className="confirm-body">{t('existingOutputs.questionBody')}</p>
      </div>
      <div className="confirm-actions">
        <button ref={cancelRef} type="button" className="btn" onClick={cancel}>
          {t('common.cancel')}
        </button>
        <button type="button" className="btn confirm-go" onClick={() => question.answer('skip-complete')}>
          {t('existingOutputs.answerSkip')}
        </button>
        <button type="button" className="btn btn-danger confirm-go" onClick={() => question.answer('replace')}>
          {t('existingOutputs.answerReplace')}
        </button>
      </div>
    </Modal>
  );
}
