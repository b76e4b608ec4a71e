import { beforeEach, describe, expect, it } from 'vitest';
import { emptyOverlay, overlayReducer } from '../src/views/overlaySurface';
import { flyoutMeasure, menuMeasure, notificationMeasure, spacing, tooltipMeasure } from '../src/views/overlayMeasures';

beforeEach(() => {
  for (const name of ['--pv-space-m', '--pv-bar-pad-y', '--pv-space-l', '--pv-space-s'])
    document.documentElement.style.removeProperty(name);
});

describe('the overlay measures', () => {
  it('fall back to the theme defaults when the spacings resolve to nothing', () => {
    expect(flyoutMeasure(3, { width: 299.2, height: 200 })).toEqual({ generation: 3, width: 300, height: 200, inset: 8, gap: 14, pointerReserve: 0 });
    expect(menuMeasure(4, { width: 120.5, height: 80 })).toEqual({ generation: 4, width: 121, height: 80, inset: 8 });
    expect(tooltipMeasure(5, { width: 40, height: 17.1 })).toEqual({ generation: 5, width: 40, height: 18, inset: 8, gap: 8 });
    expect(notificationMeasure({ width: 360, height: 119.5 }, null)).toEqual({ popup: { width: 360, height: 120 }, notice: null, edgeInset: 20, gap: 12 });
  });

  it('read the theme spacings in px or rem', () => {
    document.documentElement.style.setProperty('--pv-space-m', '0.75rem');
    document.documentElement.style.setProperty('--pv-bar-pad-y', '5px');
    expect(spacing('--pv-space-m', 8)).toBe(12);
    expect(flyoutMeasure(1, { width: 1, height: 1 })).toMatchObject({ inset: 12, gap: 17 });
    document.documentElement.style.setProperty('--pv-space-m', 'calc(nonsense)');
    expect(spacing('--pv-space-m', 8)).toBe(8);
  });
});

describe('the overlay state', () => {
  const flyout = (generation: number) => ({ generation, tileId: 'plugin:clock:main', mode: 'peek' as const, preserveContent: false });
  it('takes placements of its own generation only, and a close of an older one leaves a newer flyout', () => {
    let s = overlayReducer(emptyOverlay(), { name: 'surface-flyout', payload: flyout(5) });
    s = overlayReducer(s, { name: 'overlay-placement', payload: { generation: 4, direction: 'up', pointerX: 1, x: 1, y: 1 } });
    expect(s.flyoutAt).toBeNull();
    s = overlayReducer(s, { name: 'overlay-placement', payload: { generation: 5, direction: 'up', pointerX: 1, x: 2, y: 3 } });
    expect(s.flyoutAt?.x).toBe(2);
    s = overlayReducer(s, { name: 'flyout-closed', payload: flyout(4) });
    expect(s.flyout?.generation).toBe(5);
    s = overlayReducer(s, { name: 'flyout-closed', payload: flyout(5) });
    expect(s.flyout).toBeNull();
    s = overlayReducer(s, { name: 'surface-tooltip', payload: { generation: 6, text: 'hint' } });
    s = overlayReducer(s, { name: 'tooltip-placement', payload: { generation: 6, side: 'top', x: 0, y: 0 } });
    expect(s.tooltipAt?.side).toBe('top');
    s = overlayReducer(s, { name: 'tooltip-closed', payload: null });
    expect(s.tooltip).toBeNull();
  });
});
