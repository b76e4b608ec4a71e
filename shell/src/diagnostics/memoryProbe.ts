import { uiLog } from '../ipc/wrappers';
import type { WindowRole } from '../ipc/contract';

export type ProbeMode = 'observe' | 'no-events' | 'no-state' | 'no-dom' | 'no-clocks';
const SAMPLE_MS = 31_000; // not 30 s: the log de-duplication would drop every other sample
const NO_STATE_AFTER_MS = 30_000;

const COUNTERS = [
  'liveBatches', 'liveEvents', 'liveHtmlUnits', 'snapshotEvents', 'snapshotHtmlUnits', 'domCommits',
  'committedHtmlUnits', 'suppressedStateUpdates', 'suppressedDomUpdates', 'clockStarts', 'clockStops',
  'clockEnhancerStarts', 'clockEnhancerStops', 'hostMounts', 'hostCleanups',
] as const;
type Counters = Record<(typeof COUNTERS)[number], number>;
const zero = (): Counters => Object.fromEntries(COUNTERS.map((c) => [c, 0])) as Counters;

let mode: ProbeMode | null = null;
let role: WindowRole | null = null;
let session = 0;
let startedAt = 0;
let lastSample = 0;
let activeHosts = 0;
let activeClockEnhancers = 0;
let counters = zero();
let timer: ReturnType<typeof setInterval> | null = null;
let instances = 0;

export function domCensus(root: Document | ShadowRoot) {
  let domElements = 0;
  let domInputs = 0;
  let domForms = 0;
  let domShadowRoots = root instanceof ShadowRoot ? 1 : 0;
  const walk = (node: Document | ShadowRoot | Element) => {
    for (const el of Array.from(node.querySelectorAll('*'))) {
      domElements++;
      if (el.tagName === 'INPUT') domInputs++;
      if (el.tagName === 'FORM') domForms++;
      if (el.shadowRoot) {
        domShadowRoots++;
        walk(el.shadowRoot);
      }
    }
  };
  walk(root);
  return { domElements, domInputs, domForms, domShadowRoots };
}

export function startMemoryProbe(next: ProbeMode | null, nextRole: WindowRole): void {
  if (timer !== null) clearInterval(timer);
  timer = null;
  mode = next ?? null;
  role = nextRole;
  session++;
  activeHosts = 0;
  activeClockEnhancers = 0;
  counters = zero();
  if (!mode) return;
  startedAt = performance.now();
  lastSample = startedAt;
  timer = setInterval(() => {
    const t = performance.now();
    uiLog('info', 'memory probe shell sample', {
      fields: {
        role, mode, session, elapsedMs: Math.round(t - lastSample), ...counters, activeHosts,
        activeClockEnhancers, ...domCensus(document), visibility: document.visibilityState,
      },
    });
    lastSample = t;
    counters = zero();
  }, SAMPLE_MS);
}

export const isMemoryProbeMode = (m: ProbeMode) => mode === m;

export function suppressLiveStateUpdate(): boolean {
  if (mode !== 'no-state' || performance.now() - startedAt < NO_STATE_AFTER_MS) return false;
  counters.suppressedStateUpdates++;
  return true;
}

export function countLiveBatch(): void {
  if (mode) counters.liveBatches++;
}

export function countPluginUiItem(units: number, source: 'live' | 'snapshot'): void {
  if (!mode) return;
  if (source === 'live') {
    counters.liveEvents++;
    counters.liveHtmlUnits += units;
  } else {
    counters.snapshotEvents++;
    counters.snapshotHtmlUnits += units;
  }
}

export function countDomCommit(units: number): void {
  if (!mode) return;
  counters.domCommits++;
  counters.committedHtmlUnits += units;
}

/**
 * What a plugin host shows: under `no-dom` a host keeps the first HTML it was given (`first`,
 * null before its first commit) and each later different HTML is only counted.
 */
export function freezePluginHtml(html: string, first: string | null = null): string {
  if (mode !== 'no-dom' || first === null) return html;
  if (html !== first) counters.suppressedDomUpdates++;
  return first;
}

export interface HostInfo {
  pluginId: string;
  tileId: string;
  target: string;
  scope?: string | null;
  generation?: number | null;
  htmlUnits: number;
}

export function probePluginHost(info: HostInfo) {
  if (!mode) return undefined;
  const mine = session;
  const instanceId = ++instances;
  const madeAt = performance.now();
  let mountedOnce = false;
  let cleaned = false;
  let withClock = false;
  const line = (what: string, root: Document | ShadowRoot | null, clockElements: number) =>
    uiLog('info', `memory probe host ${what}`, {
      deduplicate: false,
      fields: {
        role, mode, session, ...info, scope: info.scope ?? null, generation: info.generation ?? null,
        instanceId, sinceStartMs: Math.round(performance.now() - startedAt),
        durationMs: Math.round(performance.now() - madeAt), ...(root ? domCensus(root) : {}),
        clockElements, clockEnhancers: withClock ? 1 : 0, activeHosts, activeClockEnhancers,
      },
    });
  return {
    mounted(root: ShadowRoot, clockRuns: boolean) {
      if (mountedOnce || cleaned || session !== mine) return;
      mountedOnce = true;
      withClock = clockRuns;
      const clockElements = clockRuns ? root.querySelectorAll('[data-clock], [data-clock-text]').length : 0;
      activeHosts++;
      counters.hostMounts++;
      if (clockRuns) {
        activeClockEnhancers++;
        counters.clockStarts++;
        counters.clockEnhancerStarts++;
      }
      line('mounted', root, clockElements);
    },
    cleanup() {
      if (cleaned) return;
      cleaned = true;
      if (!mountedOnce || session !== mine) return;
      activeHosts--;
      counters.hostCleanups++;
      if (withClock) {
        activeClockEnhancers--;
        counters.clockStops++;
        counters.clockEnhancerStops++;
      }
      line('cleanup', null, 0);
    },
  };
}
