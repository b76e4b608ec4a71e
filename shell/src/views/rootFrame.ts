import { useEffect, useRef } from 'react';
import { useShellStore } from '../store';
import { applyAppearanceTokens } from '../theme/applier';
import type { WindowRole } from '../ipc/contract';

/** What every window's root does around its view: the appearance tokens at mount and whenever
 * they are replaced, the key that remounts the view after a language change (the overlay keeps
 * its tree), and the first mounted callback. */
export function useRootFrame(role: WindowRole, onMounted: () => void): { key: string; mounted: () => void } {
  const tokens = useShellStore((s) => s.appearance.tokens);
  const localeVersion = useShellStore((s) => s.localeVersion);
  const once = useRef(onMounted);
  useEffect(() => {
    applyAppearanceTokens(tokens);
  }, [tokens]);
  return { key: role === 'overlay' ? 'overlay' : `locale-${localeVersion}`, mounted: once.current };
}
