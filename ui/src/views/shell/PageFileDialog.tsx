// The page's own file dialog. In browser mode no native dialog exists, so a command that needs one makes the
// backend ask the page; the answer (chosen paths, or none for a cancel) goes back through answerDialog. In the
// desktop window native dialogs answer and no request ever arrives, so this renders nothing there. The box itself
// (FileDialogBox) is a chunk fetched after the first screen, and only the listener is part of the start.
import { useCallback, useEffect, useState } from 'react';
import { answerDialog, listenToDialogRequests, type DialogRequestPayload } from '../../state/flows/pageFileDialog';
import { fileDialogBox, useLaterView } from './laterViews';

export function PageFileDialog() {
  const [queue, setQueue] = useState<DialogRequestPayload[]>([]);

  useEffect(
    () =>
      listenToDialogRequests((request) =>
        // A request seen twice (an event stream that reconnected) is still one dialog.
        setQueue((waiting) => (waiting.some((other) => other.id === request.id) ? waiting : [...waiting, request])),
      ),
    [],
  );

  const finish = useCallback((id: string, paths?: string[]) => {
    setQueue((waiting) => waiting.filter((request) => request.id !== id));
    answerDialog(id, paths);
  }, []);

  const request = queue[0];
  const FileDialogBox = useLaterView(fileDialogBox, request !== undefined);
  if (!request || FileDialogBox === null) return null;
  // eslint-disable-next-line react-hooks/static-components -- the chunk's own export: the same component every render
  return <FileDialogBox key={request.id} request={request} onFinish={finish} />;
}
