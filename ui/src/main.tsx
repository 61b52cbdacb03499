import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './texts/i18n';
import './views/theme.css';
import { App } from './views/App';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
