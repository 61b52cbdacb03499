// The page: the recovery screen around the root view.
import { RecoveryBoundary } from './shell/RecoveryScreen';
import { RootView } from './shell/RootView';

export function App() {
  return (
    <RecoveryBoundary>
      <RootView />
    </RecoveryBoundary>
  );
}
