import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { backendBridge, errorText, type PlatformInfo } from '../state/bridge';

// The start page until the real views arrive: product, version and platform, read through the bridge.
export function App() {
  const { t } = useTranslation();
  const [version, setVersion] = useState<string>('');
  const [platform, setPlatform] = useState<PlatformInfo | null>(null);
  const [failure, setFailure] = useState<string>('');

  useEffect(() => {
    backendBridge.getAppVersion().then(setVersion, () => setVersion(''));
    backendBridge.getPlatformInfo().then(setPlatform, (error) => setFailure(errorText(error)));
  }, []);

  return (
    <main className="app-root">
      <h1>TrackWeld</h1>
      <p data-testid="app-version">{version}</p>
      <p data-testid="platform-info">
        {platform ? `${platform.os} ${platform.arch} ${platform.version}` : failure}
      </p>
      <p>{t('app.tagline')}</p>
    </main>
  );
}
