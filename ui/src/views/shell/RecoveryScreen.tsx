// The outermost view: when anything below fails while rendering, the whole window becomes this screen. Its texts
// are fixed (not looked up), because the text facility or the store may be what failed.
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { forgetPersistedState } from '../../state/store/persistence';
import './RecoveryScreen.css';

export interface RecoveryBoundaryProps {
  children: ReactNode;
  /** Reloads the page; replaced only where no page can be reloaded. */
  reload?: () => void;
}

interface RecoveryBoundaryState {
  error: unknown;
  failed: boolean;
}

export class RecoveryBoundary extends Component<RecoveryBoundaryProps, RecoveryBoundaryState> {
  override state: RecoveryBoundaryState = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): RecoveryBoundaryState {
    return { error, failed: true };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('[ErrorBoundary] uncaught render error', error, info.componentStack);
  }

  private readonly tryAgain = () => this.setState({ error: null, failed: false });

  private readonly reset = () => {
    forgetPersistedState();
    (this.props.reload ?? (() => window.location.reload()))();
  };

  override render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return <RecoveryScreen error={this.state.error} onTryAgain={this.tryAgain} onReset={this.reset} />;
  }
}

function describe(error: unknown): string {
  if (error instanceof Error) return `${error.message}\n\n${error.stack ?? ''}`.trimEnd();
  return String(error);
}

function RecoveryScreen({ error, onTryAgain, onReset }: { error: unknown; onTryAgain: () => void; onReset: () => void }) {
  return (
    <div className="recovery" role="alert">
      <div className="recovery-box">
        <h1 className="recovery-title">Что-то пошло не так</h1>
        <p className="recovery-text">
          В приложении произошла ошибка рендеринга. Сообщение ниже поможет разобраться. Если ошибка возникла после
          обновления — попробуйте сбросить локальное состояние.
        </p>
        <pre className="recovery-details">{describe(error)}</pre>
        <div className="recovery-actions">
          <button type="button" className="btn" onClick={onTryAgain}>
            Попробовать снова
          </button>
          <button type="button" className="btn btn-danger" onClick={onReset}>
            Сбросить состояние и перезагрузить
          </button>
        </div>
      </div>
    </div>
  );
}
