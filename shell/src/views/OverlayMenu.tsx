// The context menu the overlay draws: entries, separators and one level of submenus. It opens
// at the anchor, to the left or above it where it would not fit, always 8 pixels inside; a
// submenu opens beside its entry by the same rule, so both stay inside the overlay window.
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from 'react';
import { reportFailure } from '../ipc/wrappers';
import { drawKitIcon, isKitIcon } from '../plugins/kitIcons';
import { runMenuCommand } from './contextMenu';
import { isSeparator, isSubmenu, type MenuAction, type MenuCommand, type MenuEntry } from './menuEntries';

export const MENU_EDGE = 8;
// When the window's size is looked at again after a placement.
const VIEW_CHECKS_MS = [30, 120, 400, 1000];

/** Where a menu of `size` opens at `anchor` inside a view of `view`. */
export function placeMenu(anchor: { x: number; y: number }, size: { width: number; height: number }, view: { width: number; height: number }) {
  const fit = (a: number, extent: number, room: number) => {
    const start = a + extent + MENU_EDGE <= room ? a : a - extent;
    return Math.max(MENU_EDGE, Math.min(start, room - MENU_EDGE - extent));
  };
  return { left: fit(anchor.x, size.width, view.width), top: fit(anchor.y, size.height, view.height) };
}

type Box = { left: number; top: number; width: number; height: number };

/** Where a submenu of `size` opens beside its entry `row` of the menu `menu`: to the right of the
 * menu and level with the entry, to the left of it or ending at the entry's bottom where it would
 * not fit, always 8 pixels inside a view of `view`. */
export function placeSubmenu(menu: Box, row: Box, size: { width: number; height: number }, view: { width: number; height: number }) {
  const inside = (start: number, extent: number, room: number) => Math.max(MENU_EDGE, Math.min(start, room - MENU_EDGE - extent));
  const right = menu.left + menu.width;
  const left = right + size.width + MENU_EDGE <= view.width ? right : menu.left - size.width;
  const top = row.top + size.height + MENU_EDGE <= view.height ? row.top : row.top + row.height - size.height;
  return { left: inside(left, size.width, view.width), top: inside(top, size.height, view.height) };
}

/** The widest a submenu of `menu` may be: the room on the roomier side of the menu. */
export function submenuRoom(menu: Box, view: { width: number }): number {
  return Math.max(0, view.width - MENU_EDGE - (menu.left + menu.width), menu.left - MENU_EDGE);
}

const box = (el: Element): Box => {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height };
};

const isCommand = (v: unknown): v is MenuCommand => v !== null && typeof v === 'object' && typeof (v as { type?: unknown }).type === 'string';

/** An entry's icon, drawn as the kit draws icons; only the kit's icon names are drawn. */
function MenuIcon({ name }: { name: unknown }) {
  const ref = useRef<HTMLSpanElement>(null);
  const known = typeof name === 'string' && isKitIcon(name);
  useLayoutEffect(() => {
    if (known && ref.current) ref.current.replaceChildren(drawKitIcon(name as string, ref.current.ownerDocument));
  }, [known, name]);
  return known ? <span ref={ref} className="pv-menu-icon" aria-hidden="true" /> : null;
}

function ActionItem({ entry, choose, wrap = false }: { entry: MenuAction; choose: (c: MenuCommand) => void; wrap?: boolean }) {
  const checked = typeof entry.checked === 'boolean';
  return (
    <button
      type="button"
      role={checked ? 'menuitemcheckbox' : 'menuitem'}
      aria-checked={checked ? entry.checked : undefined}
      className={`pv-menu-item${entry.danger ? ' is-danger' : ''}`}
      data-menu-entry={entry.id}
      disabled={entry.disabled === true}
      style={wrap ? { whiteSpace: 'normal' } : undefined}
      onClick={() => isCommand(entry.command) && choose(entry.command)}
    >
      <MenuIcon name={entry.icon} />
      {String(entry.label ?? '')}
    </button>
  );
}

/** Arrow keys move between the enabled entries of the menu that holds the focus. */
export function moveFocus(e: React.KeyboardEvent<HTMLElement>): void {
  if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
  const current = document.activeElement;
  const menu = current instanceof HTMLElement ? current.closest('[role="menu"]') : null;
  if (!menu) return;
  const entries = Array.from(menu.querySelectorAll<HTMLElement>('[role^="menuitem"]:not(:disabled)')).filter(
    (el) => el.closest('[role="menu"]') === menu,
  );
  if (entries.length === 0) return;
  e.preventDefault();
  e.stopPropagation();
  const at = entries.indexOf(current as HTMLElement);
  const down = e.key === 'ArrowDown';
  const next = at < 0 ? (down ? 0 : entries.length - 1) : (at + (down ? 1 : -1) + entries.length) % entries.length;
  entries[next].focus();
}

/** A submenu, placed once its menu is placed and it is measured. */
function Submenu({ items, choose, placed }: { items: MenuAction[]; choose: (c: MenuCommand) => void; placed: boolean }) {
  const ref = useRef<HTMLDivElement>(null);
  // Taller than the view it scrolls rather than leave the window.
  const limit = { maxHeight: Math.max(0, window.innerHeight - 2 * MENU_EDGE), overflowY: 'auto' as const };
  const [style, setStyle] = useState<CSSProperties>({ position: 'absolute', visibility: 'hidden', left: 0, top: 0, ...limit });
  useLayoutEffect(() => {
    const el = ref.current;
    const row = el?.parentElement?.querySelector(':scope > .pv-menu-item');
    const menu = el?.parentElement?.closest('.pv-menu');
    if (!el || !row || !menu || !placed) return;
    const view = { width: window.innerWidth, height: window.innerHeight };
    // The window keeps room for a submenu as wide as its menu beside it: a wider one wraps its
    // labels there rather than cover the menu.
    const room = submenuRoom(box(menu), view);
    const width = { maxWidth: room, minWidth: `min(10rem, ${room}px)` };
    Object.assign(el.style, { maxWidth: `${room}px`, minWidth: width.minWidth });
    const at = placeSubmenu(box(menu), box(row), { width: el.offsetWidth, height: el.offsetHeight }, view);
    // Window coordinates, given from the padding box of the element it is positioned in.
    const holder = el.offsetParent instanceof HTMLElement ? el.offsetParent : null;
    const origin = holder ? box(holder) : { left: 0, top: 0 };
    const dx = origin.left + (holder?.clientLeft ?? 0), dy = origin.top + (holder?.clientTop ?? 0);
    setStyle({ position: 'absolute', left: at.left - dx, top: at.top - dy, ...limit, ...width });
    // Placed once, where it opened.
  }, [placed]);
  return (
    <div ref={ref} role="menu" className="pv-menu pv-submenu" style={style}>
      {items.map((sub, j) => (
        <ActionItem key={sub.id ?? j} entry={sub} choose={choose} wrap />
      ))}
    </div>
  );
}

export function OverlayMenu({
  generation,
  items,
  anchor,
  onClose,
  menuRef,
}: {
  generation: number;
  items: unknown;
  anchor: { x: number; y: number } | null;
  onClose: (generation: number) => void;
  menuRef: React.RefObject<HTMLDivElement | null>;
}) {
  const [open, setOpen] = useState<string | null>(null);
  const [style, setStyle] = useState<CSSProperties>({ position: 'absolute', visibility: 'hidden', left: 0, top: 0 });
  // The placement can arrive before the window has taken its new size: placed again once it has.
  // Not by the resize event alone: a window drawn nowhere counts as obscured, and its page runs no
  // rendering steps (which send that event) until it is drawn.
  const [view, setView] = useState(() => ({ width: window.innerWidth, height: window.innerHeight }));
  useEffect(() => {
    const resized = () =>
      setView((v) => (v.width === window.innerWidth && v.height === window.innerHeight ? v : { width: window.innerWidth, height: window.innerHeight }));
    window.addEventListener('resize', resized);
    const checks = anchor ? VIEW_CHECKS_MS.map((ms) => setTimeout(resized, ms)) : [];
    return () => {
      window.removeEventListener('resize', resized);
      checks.forEach(clearTimeout);
    };
  }, [anchor]);
  useLayoutEffect(() => {
    const el = menuRef.current;
    if (!el || !anchor) return;
    const size = { width: el.offsetWidth, height: el.offsetHeight };
    const at = placeMenu(anchor, size, { width: window.innerWidth, height: window.innerHeight });
    setStyle({ position: 'absolute', left: at.left, top: at.top });
  }, [anchor, menuRef, view]);
  // The overlay takes the keyboard focus for an open menu; its first entry gets it once shown.
  const focused = useRef(false);
  useEffect(() => {
    if (focused.current || style.visibility === 'hidden') return;
    focused.current = true;
    menuRef.current?.querySelector<HTMLElement>('[role^="menuitem"]:not(:disabled)')?.focus({ preventScroll: true });
  }, [style, menuRef]);
  const entries = (Array.isArray(items) ? items : []) as MenuEntry[];
  const choose = (command: MenuCommand) => {
    runMenuCommand(command).catch(reportFailure);
    onClose(generation);
  };
  return (
    <div ref={menuRef} className="pv-menu" role="menu" data-menu-generation={generation} style={style} onKeyDown={moveFocus}>
      {entries.map((entry, i) => {
        if (isSeparator(entry)) return <div key={entry.id ?? i} role="separator" className="pv-menu-separator" />;
        if (isSubmenu(entry)) {
          const id = entry.id ?? String(i);
          return (
            <div key={id} className="pv-menu-sub" onPointerEnter={() => setOpen(id)}>
              <button
                type="button"
                role="menuitem"
                aria-haspopup="menu"
                aria-expanded={open === id}
                className="pv-menu-item"
                data-menu-entry={id}
                disabled={entry.disabled === true}
                // The pointer opened it on its way in, so its click keeps it open; Enter and Space
                // (a click of no count) open and close it.
                onClick={(event) => setOpen((shown) => (event.detail > 0 || shown !== id ? id : null))}
              >
                <MenuIcon name={entry.icon} />
                {String(entry.label ?? '')}
              </button>
              {open === id ? <Submenu items={entry.items} choose={choose} placed={style.visibility !== 'hidden'} /> : null}
            </div>
          );
        }
        return <ActionItem key={entry.id ?? i} entry={entry as MenuAction} choose={choose} />;
      })}
    </div>
  );
}
