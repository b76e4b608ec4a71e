// Sliders that talk to their plugin while it keeps re-rendering: a gesture freezes the rendered
// HTML, a committed value stays visible until the plugin reflects it, and the hovered slider keeps
// its own DOM block across passes.
import { initKitScope } from './kit';
import { isActionableRange, sendPluginAction, type ActionTarget } from './pluginActions';

export const PENDING_MS = 5000;
const HOLD_KEYS = new Set(['ArrowDown', 'ArrowLeft', 'ArrowRight', 'ArrowUp', 'End', 'Home', 'PageDown', 'PageUp']);

export interface RangeIntent {
  action: string;
  value: string;
  field: string | null;
  occurrence: number;
}

const sameGroup = (el: Element, action: string, field: string | null) =>
  el.getAttribute('data-action') === action && el.getAttribute('data-field') === field;

function actionableRanges(root: ParentNode): HTMLInputElement[] {
  return Array.from(root.querySelectorAll('input[data-action]')).filter(isActionableRange);
}

export function rangeIntentOf(range: HTMLInputElement, root: ParentNode): RangeIntent {
  const action = range.getAttribute('data-action') ?? '';
  const field = range.getAttribute('data-field');
  const group = actionableRanges(root).filter((r) => sameGroup(r, action, field));
  return { action, value: range.value, field, occurrence: Math.max(0, group.indexOf(range)) };
}

export function findRange(intent: RangeIntent, root: ParentNode): HTMLInputElement | null {
  return actionableRanges(root).filter((r) => sameGroup(r, intent.action, intent.field))[intent.occurrence] ?? null;
}

const innermost = (event: Event) => event.composedPath()[0];
const blockOf = (range: Element) => range.closest('[data-pv-range]') ?? range;

/** One per rendered component; `onRelease` asks the component to render its newest HTML. */
export class RangeControls {
  private heldPointer: number | null = null;
  private heldKey: string | null = null;
  private frozen: string | null = null;
  private pending: RangeIntent | null = null;
  private pendingTimer: ReturnType<typeof setTimeout> | null = null;
  private hovered: { intent: RangeIntent; input: HTMLInputElement } | null = null;
  private shadow: ShadowRoot | null = null;
  private releaseTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly unlistenWindow: () => void;

  constructor(private readonly onRelease: () => void) {
    const pointerUp = (e: PointerEvent) => {
      if (this.heldPointer !== null && e.pointerId === this.heldPointer) this.release(() => (this.heldPointer = null));
    };
    const keyUp = (e: KeyboardEvent) => {
      if (this.heldKey !== null && e.key === this.heldKey) this.release(() => (this.heldKey = null));
    };
    const blur = () => {
      this.heldPointer = null;
      this.heldKey = null;
      this.unfreeze();
    };
    window.addEventListener('pointerup', pointerUp, true);
    window.addEventListener('pointercancel', pointerUp, true);
    window.addEventListener('keyup', keyUp, true);
    window.addEventListener('blur', blur);
    this.unlistenWindow = () => {
      window.removeEventListener('pointerup', pointerUp, true);
      window.removeEventListener('pointercancel', pointerUp, true);
      window.removeEventListener('keyup', keyUp, true);
      window.removeEventListener('blur', blur);
    };
  }

  /** The HTML to render: the frozen one while a gesture lasts, otherwise the given one. */
  htmlToRender(html: string): string {
    return this.frozen ?? html;
  }

  get holding(): boolean {
    return this.heldPointer !== null || this.heldKey !== null;
  }

  private release(clear: () => void): void {
    clear();
    if (this.releaseTimer !== null) clearTimeout(this.releaseTimer);
    this.releaseTimer = setTimeout(() => {
      this.releaseTimer = null;
      if (!this.holding) this.unfreeze();
    }, 0);
  }

  private unfreeze(): void {
    if (this.frozen === null) return;
    this.frozen = null;
    this.onRelease();
  }

  private dropPending(): void {
    this.pending = null;
    if (this.pendingTimer !== null) clearTimeout(this.pendingTimer);
    this.pendingTimer = null;
  }

  private armPending(intent: RangeIntent): void {
    if (this.pendingTimer !== null) clearTimeout(this.pendingTimer);
    this.pendingTimer = setTimeout(() => {
      this.pendingTimer = null;
      if (this.pending !== intent) return;
      if (this.holding) {
        this.armPending(intent);
        return;
      }
      this.pending = null;
      const root = this.shadow;
      const range = root ? findRange(intent, root) : null;
      if (range) range.value = range.getAttribute('value') ?? '';
      if (root) initKitScope(root);
    }, PENDING_MS);
  }

  /** On new content before it is attached: keep the user's committed value visible. */
  applyPending(kitRoot: Element): void {
    const intent = this.pending;
    if (!intent) return;
    const range = findRange(intent, kitRoot);
    if (!range || range.value === intent.value) this.dropPending();
    else range.value = intent.value;
  }

  /** On new content before it is attached: the hovered slider's block moves over whole. */
  keepHovered(kitRoot: Element): void {
    const noted = this.hovered;
    if (!noted) return;
    const counterpart = findRange(noted.intent, kitRoot);
    if (!counterpart) {
      this.hovered = null;
      return;
    }
    const block = blockOf(noted.input);
    if (block !== blockOf(counterpart)) blockOf(counterpart).replaceWith(block);
  }

  bind(shadow: ShadowRoot, kitRoot: Element, renderedHtml: string, to: ActionTarget): () => void {
    this.shadow = shadow;
    const pointerDown = (e: Event) => {
      const target = innermost(e);
      if (!(target instanceof Element) || !isActionableRange(target)) return;
      this.heldPointer = (e as PointerEvent).pointerId;
      this.frozen = renderedHtml;
    };
    const keyDown = (e: Event) => {
      const target = innermost(e);
      const key = (e as KeyboardEvent).key;
      if (!(target instanceof Element) || !isActionableRange(target) || !HOLD_KEYS.has(key)) return;
      this.heldKey = key;
      this.frozen = renderedHtml;
    };
    const change = (e: Event) => {
      const target = innermost(e);
      if (!(target instanceof Element) || !isActionableRange(target)) return;
      e.stopPropagation();
      const intent = rangeIntentOf(target, shadow);
      this.pending = intent;
      this.armPending(intent);
      sendPluginAction(to.pluginId, to.tileId, intent.action, target.value, to.popupInstanceId);
    };
    shadow.addEventListener('pointerdown', pointerDown);
    shadow.addEventListener('keydown', keyDown);
    shadow.addEventListener('change', change);
    const ranges = actionableRanges(kitRoot).map((range) => {
      const enter = () => (this.hovered = { intent: rangeIntentOf(range, shadow), input: range });
      const leave = () => {
        if (this.hovered?.input === range) this.hovered = null;
      };
      range.addEventListener('pointerenter', enter);
      range.addEventListener('pointerleave', leave);
      return () => {
        range.removeEventListener('pointerenter', enter);
        range.removeEventListener('pointerleave', leave);
      };
    });
    return () => {
      shadow.removeEventListener('pointerdown', pointerDown);
      shadow.removeEventListener('keydown', keyDown);
      shadow.removeEventListener('change', change);
      for (const off of ranges) off();
    };
  }

  dispose(): void {
    this.unlistenWindow();
    this.dropPending();
    if (this.releaseTimer !== null) clearTimeout(this.releaseTimer);
    this.releaseTimer = null;
  }
}
