// The main window: one column that fills the window and never scrolls as a whole. Only the task board scrolls;
// the overlays float above in their fixed order (notifications, then the modal boxes).
import { TaskBoard } from '../board/TaskBoard';
import { PresetSaveDialog } from '../presets/PresetSaveDialog';
import { ExecutionSummary } from '../preview/ExecutionSummary';
import { PlanPreview } from '../preview/PlanPreview';
import { SettingsPanel } from '../settings/SettingsPanel';
import { ConfirmDialog } from './ConfirmDialog';
import { Header } from './Header';
import { HelpView } from './HelpView';
import { NotificationStack } from './NotificationStack';
import { StatusBar } from './StatusBar';
import './MainWindow.css';

export function MainWindow() {
  return (
    <div className="main-window">
      <Header />
      <div className="region-settings">
        <SettingsPanel />
      </div>
      <main className="region-board">
        <TaskBoard />
      </main>
      <div className="region-preview">
        <PlanPreview />
      </div>
      <StatusBar />

      <NotificationStack />
      <HelpView />
      {/* each shows itself while its flag in the store is set */}
      <ExecutionSummary />
      <PresetSaveDialog />
      <ConfirmDialog />
    </div>
  );
}
