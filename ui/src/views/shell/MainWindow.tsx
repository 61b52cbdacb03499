// The main window: one column that fills the window and never scrolls as a whole. Only the task board scrolls;
// the overlays float above in their fixed order (notifications, then the modal boxes). Everything but the first
// screen comes from chunks loaded later (laterViews).
import { TaskBoard } from '../board/TaskBoard';
import { SettingsPanel } from '../settings/SettingsPanel';
import { ConnectionBanner } from './ConnectionBanner';
import { ExistingOutputsQuestion } from './ExistingOutputsQuestion';
import { Header } from './Header';
import { ConfirmDialogSlot, ExecutionSummarySlot, HelpSlot, PlanPreviewSlot, PresetSaveDialogSlot } from './laterViews';
import { NotificationStack } from '../controls/NotificationStack';
import { StatusBar } from './StatusBar';
import './MainWindow.css';

export function MainWindow() {
  return (
    <div className="main-window">
      <Header />
      <ConnectionBanner />
      <div className="region-settings">
        <SettingsPanel />
      </div>
      <main className="region-board">
        <TaskBoard />
      </main>
      <div className="region-preview">
        <PlanPreviewSlot />
      </div>
      <StatusBar />

      <NotificationStack />
      <HelpSlot />
      {/* each shows itself while its flag in the store is set */}
      <ExecutionSummarySlot />
      <PresetSaveDialogSlot />
      <ConfirmDialogSlot />
      <ExistingOutputsQuestion />
    </div>
  );
}
