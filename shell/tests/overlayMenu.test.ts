import { describe, expect, it } from 'vitest';
import { MENU_EDGE, placeMenu, placeSubmenu, submenuRoom } from '../src/views/OverlayMenu';

type Box = { left: number; top: number; width: number; height: number };
const within = (b: Box, view: { width: number; height: number }) =>
  b.left >= MENU_EDGE && b.top >= MENU_EDGE && b.left + b.width <= view.width - MENU_EDGE && b.top + b.height <= view.height - MENU_EDGE;
const overlaps = (a: Box, b: Box) => a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height && b.top < a.top + a.height;

describe('a submenu beside its entry', () => {
  const menu = { left: 8, top: 8, width: 180, height: 160 };
  const view = { width: 376, height: 176 };
  it.each([
    ['opens to the right, level with its entry', { top: 40, height: 28 }, { width: 160, height: 40 }, { left: 188, top: 40 }],
    ['ends at its entry where it would not fit below', { top: 132, height: 28 }, { width: 160, height: 60 }, { left: 188, top: 100 }],
    ['goes to the left, held 8 pixels inside, where it would not fit to the right', { top: 40, height: 28 }, { width: 190, height: 40 }, { left: 8, top: 40 }],
    ['taller than the view: 8 pixels from the top', { top: 40, height: 28 }, { width: 160, height: 400 }, { left: 188, top: 8 }],
  ])('%s', (_, row, size, at) => {
    expect(placeSubmenu(menu, { left: 8, width: 180, ...row }, size, view)).toEqual(at);
  });

  it('is at most as wide as the room on the roomier side of its menu', () => {
    expect(submenuRoom(menu, view)).toBe(180);
    expect(submenuRoom({ left: 188, top: 8, width: 180, height: 160 }, view)).toBe(180);
    expect(submenuRoom({ left: 8, top: 8, width: 360, height: 160 }, view)).toBe(0);
  });

  it('opens to the left of a menu placed at the right of the window', () => {
    const right = { left: 188, top: 8, width: 180, height: 160 };
    expect(placeSubmenu(right, { left: 188, top: 100, width: 180, height: 28 }, { width: 160, height: 40 }, view)).toEqual({ left: 28, top: 100 });
  });
});

// The overlay's window as the back end sizes it for a menu (twice its width and the inset on
// each side, clamped by the work area), anchors anywhere around it: the menu and the submenu of
// any of its entries stay inside the window, and the submenu keeps off the menu where there is
// room beside it.
describe('the menu and its submenus inside the overlay window', () => {
  const menus = [
    { width: 180, height: 160 },
    { width: 240, height: 60 },
    { width: 120, height: 300 },
  ];
  const subs = [
    { width: 160, height: 28 },
    { width: 180, height: 160 },
    { width: 260, height: 500 },
  ];
  it('holds for anchors near every edge and entries from top to bottom', () => {
    for (const size of menus) {
      for (const view of [
        { width: 2 * size.width + 16, height: size.height + 16 },
        { width: size.width + 16, height: size.height + 16 },  // a work area narrower than two menus
      ]) {
        for (const anchor of [
          { x: 0, y: 0 }, { x: -30, y: -40 }, { x: view.width, y: view.height }, { x: view.width + 50, y: -10 },
          { x: view.width / 2, y: view.height / 2 }, { x: 3, y: view.height - 3 },
        ]) {
          const at = placeMenu(anchor, size, view);
          const box = { ...at, ...size };
          expect(within(box, view), JSON.stringify({ size, view, anchor, at })).toBe(true);
          for (const rowTop of [box.top, box.top + box.height / 2, box.top + box.height - 28]) {
            for (const raw of subs) {
              // The submenu scrolls rather than grow past the window.
              const sub = { width: Math.min(raw.width, submenuRoom(box, view)), height: Math.min(raw.height, view.height - 2 * MENU_EDGE) };
              const row = { left: box.left, top: rowTop, width: box.width, height: 28 };
              const p = placeSubmenu(box, row, sub, view);
              const subBox = { ...p, ...sub };
              const where = JSON.stringify({ size, view, anchor, rowTop, sub, p });
              expect(within(subBox, view), where).toBe(true);
              // Where the window keeps room beside the menu, the submenu never covers it.
              if (view.width >= 2 * size.width + 16) expect(overlaps(box, subBox), where).toBe(false);
            }
          }
        }
      }
    }
  });
});
