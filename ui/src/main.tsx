import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './texts/i18n';
import './views/theme.css';
import { prepareKeptRecord } from './state/flows/keptRecord';
import { App } from './views/App';

// The store reads its record when first used: in a browser that record first comes from the backend.
void prepareKeptRecord()
  .catch((error: unknown) => console.error('the kept settings could not be read', error))
  .finally(() =>
    createRoot(document.getElementById('root')!).render(
      <StrictMode>
        <App />
      </StrictMode>,
    ),
  );
