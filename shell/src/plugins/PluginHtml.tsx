// Every piece of plugin HTML a window shows: sanitised, checked, rendered into an open shadow root
// styled by the kit alone, brought to life by the kit, with the user's input kept across passes.
import { type CSSProperties, useEffect, useLayoutEffect, useReducer, useRef } from 'react';
import { freezePluginHtml, countDomCommit, isMemoryProbeMode, probePluginHost } from '../diagnostics/memoryProbe';
import { installKitStylesheet } from '../kit';
import { reportFailure } from '../ipc/wrappers';
import { shellStore } from '../store';
import { checkRenderSize, measureRendering, renderElementLimit, reportDrops, reportDesignFindings, reportUnknownKitClasses } from './diagnostics';
import { captureFieldState, restoreFieldState } from './fields';
import { bindKitEvents, enhanceKitRoot, initKitScope, kitEnhancers, type KitStop } from './kit';
import { type ActionTarget, blockMiddleClick, handleSubmit, routeClick } from './pluginActions';
import { buildEmbedUrl, resolvePluginAsset } from './pluginRoots';
import { RangeControls } from './rangeControls';
import { keepOutOfTopLayer } from './topLayer';
import { countParsedElements, type DropRecord, parsePluginHtml, resolveFlyoutWidth, sanitizePluginHtml } from './sanitizer';
import { translate } from '../locale/locale';

export type PluginTarget = 'tile' | 'flyout' | 'popup';

export interface PluginHtmlProps {
  pluginId: string;
  tileId: string;
  html: string;
  tileKey?: string;
  target?: PluginTarget;
  tileScale?: string;
  allowEmbeds?: boolean;
  memoryScope?: string;
  probeGeneration?: number;
  onFlyoutWidth?: (width: string) => void;
  popupInstanceId?: number;
  className?: string;
  style?: CSSProperties;
}

export const adoptKitStylesheet = installKitStylesheet;

export function renderScope(pluginId: string, tileId: string, target: string, memoryScope?: string): string {
  return `${pluginId}/${tileId}/${target}${memoryScope ? `/${memoryScope}` : ''}`;
}

/** The words a surface shows when its only rendering was refused as too large. */
function showRefusal(root: ShadowRoot, target: string): void {
  const note = root.ownerDocument.createElement('div');
  note.className = 'pv-root';
  note.setAttribute('data-target', target);
  note.setAttribute('data-pv-refused', '');
  note.textContent = translate('plugin.renderRefused');
  root.replaceChildren(note);
  adoptKitStylesheet(root, { lean: target === 'tile' });
}

interface Instance {
  range: RangeControls | null;
  lastScope: string | null;
  firstHtml: string | null;
  target: ActionTarget;
}

export function PluginHtml(props: PluginHtmlProps) {
  const { pluginId, tileId, html, tileKey, tileScale, memoryScope, probeGeneration, popupInstanceId } = props;
  const target: PluginTarget = props.target ?? 'flyout';
  const allowEmbeds = props.allowEmbeds === true;
  const host = useRef<HTMLDivElement>(null);
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  const self = useRef<Instance>({ range: null, lastScope: null, firstHtml: null, target: { pluginId, tileId } });
  const me = self.current;
  me.range ??= new RangeControls(rerender);
  me.target = { pluginId, tileId, popupInstanceId };
  // A changed callback alone is no reason for a pass; the latest one is called.
  const widthCallback = useRef(props.onFlyoutWidth);
  widthCallback.current = props.onFlyoutWidth;

  const rendered = me.range.htmlToRender(freezePluginHtml(html, me.firstHtml));
  const scope = renderScope(pluginId, tileId, target, memoryScope);

  // Host listeners live as long as the component.
  useLayoutEffect(() => {
    const el = host.current;
    if (!el) return undefined;
    const root = el.shadowRoot ?? el.attachShadow({ mode: 'open' });
    const unbindKit = bindKitEvents(root);
    const click = (e: MouseEvent) => routeClick(e, el, root, self.current.target);
    const aux = (e: MouseEvent) => blockMiddleClick(e, el);
    el.addEventListener('click', click);
    el.addEventListener('auxclick', aux);
    return () => {
      unbindKit();
      el.removeEventListener('click', click);
      el.removeEventListener('auxclick', aux);
    };
  }, []);

  useLayoutEffect(() => {
    const el = host.current;
    if (!el) return undefined;
    const range = (me.range ??= new RangeControls(rerender));
    const record = probePluginHost({
      pluginId, tileId, target, scope: memoryScope ?? null, generation: probeGeneration ?? null, htmlUnits: rendered.length,
    });
    const root = el.shadowRoot ?? el.attachShadow({ mode: 'open' });
    // A rendering too large for a frame would freeze the window, in the parse itself: what the
    // parser would build (which can be far more than the tags written), its attributes and its
    // characters are measured before anything is parsed, and what it did build is counted once
    // more. The last rendering that fit stays; without one the surface says in words why it is
    // empty.
    const refuse = () => {
      if (me.firstHtml === null) showRefusal(root, target);
      return undefined;
    };
    if (!checkRenderSize(pluginId, tileId, target, measureRendering(rendered, target), rendered)) return refuse();
    const parsed = parsePluginHtml(rendered);
    const elements = countParsedElements(parsed);
    if (elements > renderElementLimit(target)) {
      checkRenderSize(pluginId, tileId, target, { over: 'elements', value: elements, partial: false }, rendered);
      return refuse();
    }
    const fields = captureFieldState(root);
    const kitRoot = el.ownerDocument.createElement('div');
    kitRoot.className = 'pv-root';
    kitRoot.setAttribute('data-target', target);
    kitRoot.setAttribute('data-pv-scope', scope);
    const records: DropRecord[] = [];
    const report = (r: DropRecord) => records.push(r);
    const fragment = sanitizePluginHtml(
      parsed,
      (value) => resolvePluginAsset(pluginId, value),
      report,
      allowEmbeds ? buildEmbedUrl : undefined,
    );
    const width = resolveFlyoutWidth(fragment, target, report);
    widthCallback.current?.(width);
    try {
      reportDrops(pluginId, tileId, target, records);
      reportUnknownKitClasses(pluginId, tileId, target, fragment);
      reportDesignFindings(pluginId, tileId, target, fragment);
    } catch (e) {
      // The checks read plugin markup; whatever it holds, the rendering goes on.
      reportFailure(e);
    }
    kitRoot.append(fragment);
    range.applyPending(kitRoot);
    range.keepHovered(kitRoot);
    if (me.lastScope === scope) kitEnhancers.captureChartValues(root, scope);
    root.replaceChildren(kitRoot);
    countDomCommit(rendered.length);
    me.lastScope = scope;
    if (me.firstHtml === null) me.firstHtml = rendered;
    // A tile takes the component library only when its markup may show a component, before the
    // kit's behaviours run and again after they have added theirs.
    const lean = target === 'tile';
    adoptKitStylesheet(root, { lean });
    restoreFieldState(root, fields);
    initKitScope(kitRoot);
    const clocks = !isMemoryProbeMode('no-clocks');
    const stops: KitStop[] = enhanceKitRoot(kitRoot, scope, { clocks });
    if (lean) adoptKitStylesheet(root, { lean });
    if (target === 'tile') stops.push(keepOutOfTopLayer(root));
    if (target === 'tile' && tileKey) shellStore.getState().setCoverHeight(tileKey, kitRoot.scrollHeight);
    const unbindRange = range.bind(root, kitRoot, rendered, me.target);
    const submit = (e: Event) => handleSubmit(e as SubmitEvent, root, self.current.target);
    root.addEventListener('submit', submit, true);
    record?.mounted(root, clocks);
    return () => {
      root.removeEventListener('submit', submit, true);
      unbindRange();
      for (const stop of stops) {
        try {
          stop();
        } catch {
          // a behaviour's stop must not keep the others from stopping
        }
      }
      record?.cleanup();
    };
    // The class, style and tile scale are the host's own and need no pass.
  }, [rendered, pluginId, tileId, target, tileKey, allowEmbeds, memoryScope, probeGeneration, popupInstanceId, scope]);

  // A scope that goes away takes its remembered values with it.
  useEffect(
    () => () => {
      kitEnhancers.forgetChartValues(scope);
      kitEnhancers.forgetTweenValues(scope);
    },
    [scope],
  );

  useEffect(() => {
    if (target !== 'tile' || !tileKey) return undefined;
    return () => shellStore.getState().setCoverHeight(tileKey, null);
  }, [target, tileKey]);

  useEffect(
    () => () => {
      self.current.range?.dispose();
      self.current.range = null;
    },
    [],
  );

  return (
    <div
      ref={host}
      className={props.className}
      style={props.style}
      data-plugin-id={pluginId}
      data-plugin-tile={tileId}
      data-tile-id={tileKey}
      data-tile-scale={tileScale}
    />
  );
}
