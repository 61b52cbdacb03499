// The colours of each token, shared by the formula chips, the add menu and the help view's badges and bullets.
import type { CSSProperties } from 'react';
import { TOKEN_CATALOGUE } from '../state/rules/naming/formulaTokens';

export interface TokenColours {
  text: string;
  background: string;
  border: string;
}

const BY_SHORT_CODE: Record<string, TokenColours> = {
  video: { text: '#4a8fc0', background: '#0c1d2e', border: '#183855' },
  audio: { text: '#c05880', background: '#220e18', border: '#4a1830' },
  sep: { text: '#606070', background: '#161618', border: '#242428' },
  cnt: { text: '#6a9040', background: '#141e0e', border: '#283c18' },
  today: { text: '#b09040', background: '#1e1a08', border: '#3e3808' },
  dur: { text: '#c08040', background: '#1e1408', border: '#3a2810' },
  fps: { text: '#5a9a30', background: '#0d1e0b', border: '#274a1a' },
  prj: { text: '#4878c0', background: '#0c1830', border: '#1a3060' },
  ct1: { text: '#6060a0', background: '#0e0e14', border: '#1c1c28' },
  ct2: { text: '#8060a0', background: '#140e1a', border: '#281a3a' },
  lang: { text: '#40a0a0', background: '#0b1e1e', border: '#1a3c3c' },
};

/** Unknown tokens are drawn in the neutral colours of the separator. */
const NEUTRAL = BY_SHORT_CODE.sep!;

export function coloursOfShortCode(code: string): TokenColours {
  return BY_SHORT_CODE[code] ?? NEUTRAL;
}

export function coloursOfToken(tokenId: string): TokenColours {
  const definition = TOKEN_CATALOGUE.find((entry) => entry.id === tokenId);
  return definition ? coloursOfShortCode(definition.token) : NEUTRAL;
}

/** A chip, menu item or badge drawn in its token's colours. */
export function tokenColourStyle(tokenId: string): CSSProperties {
  const colours = coloursOfToken(tokenId);
  return { color: colours.text, background: colours.background, borderColor: colours.border };
}
