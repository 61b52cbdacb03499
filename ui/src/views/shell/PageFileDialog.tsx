// The page's own file dialog. In browser mode no native dialog exists, so a command that needs one makes the
// backend ask the page; the answer (chosen paths, or none for a cancel) goes back through answerDialog. In the
// desktop window native dialogs answer and no request ever arrives, so this renders nothing there. The box itself
// (FileDialogBox) is a chunk fetched after the first screen, and only the listener is part of the start.
import { useCallback, useEffect, useState } from 'react';
import { backendBridge, DIALOG_REQUEST_EVENT, listenToEvent, type DialogRequestPayload } from '../../state/backend/bridge';
import { fileDialogBox, useLaterView } from './laterViews';

function isDialogRequest(payload: unknown): payload is DialogRequestPayload {
  const value = payload as DialogRequestPayload | null;
  return (
    typeof value === 'object' &&
    value !== null &&
    typeof value.id === 'string' &&
    (value.kind === 'open' || value.kind === 'save' || value.kind === 'folder')
  );
}

export function PageFileDialog() {
  const [queue, setQueue] = useState<DialogRequestPayload[]>([]);

  useEffect(() => {
    let unsubscribe: (() => void) | null = null;
    let active = true;
    listenToEvent(DIALOG_REQUEST_EVENT, (payload) => {
      // A request seen twice (an event stream that reconnected) is still one dialog.
      if (!isDialogRequest(payload)) return;
      setQueue((waiting) => (waiting.some((request) => request.id === payload.id) ? waiting : [...waiting, payload]));
    }).then(
      (stop) => {
        if (active) unsubscribe = stop;
        else stop();
      },
      () => {},
    );
    return () => {
      active = false;
      unsubscribe?.();
    };
  }, []);

  const finish = useCallback((id: string, paths?: string[]) => {
    setQueue((waiting) => waiting.filter((request) => request.id !== id));
    // A refused answer would leave the command waiting: it is followed by a cancel, which frees it.
    backendBridge.answerDialog(id, paths).catch((error) => {
      console.error('answer_dialog failed', error);
      if (paths !== undefined) backendBridge.answerDialog(id).catch(() => {});
    });
  }, []);

  const request = queue[0];
  const FileDialogBox = useLaterView(fileDialogBox, request !== undefined);
  if (!request || FileDialogBox === null) return null;
  // eslint-disable-next-line react-hooks/static-components -- the chunk's own export: the same component every render
  return <FileDialogBox key={request.id} request={request} onFinish={finish} />;
}
