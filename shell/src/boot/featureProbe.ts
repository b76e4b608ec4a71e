import { uiLog } from '../ipc/wrappers';

const supports = (fn: () => boolean) => () => fn();
const color = (v: string) => CSS.supports('color', v);

function inScratch(markup: string, act: (root: ShadowRoot) => boolean): boolean {
  const host = document.createElement('div');
  host.style.display = 'none';
  document.body.appendChild(host);
  try {
    const root = host.attachShadow({ mode: 'open' });
    root.innerHTML = markup;
    return act(root);
  } finally {
    host.remove();
  }
}

const CHECKS: Array<[string, () => boolean]> = [
  ['invokerCommands', supports(() => 'commandForElement' in HTMLButtonElement.prototype)],
  ['popover', supports(() => Object.prototype.hasOwnProperty.call(HTMLElement.prototype, 'popover'))],
  ['dialog', supports(() => typeof HTMLDialogElement === 'function')],
  ['lightDark', supports(() => color('light-dark(#000, #fff)'))],
  ['oklch', supports(() => color('oklch(50% 0.1 200)'))],
  ['colorMix', supports(() => color('color-mix(in srgb, red 50%, transparent)'))],
  ['containerQueries', supports(() => CSS.supports('container-type', 'inline-size'))],
  ['startingStyle', supports(() => CSS.supports('selector(:popover-open)'))],
  ['has', supports(() => CSS.supports('selector(:has(a))'))],
  ['interpolateSize', supports(() => CSS.supports('interpolate-size', 'allow-keywords'))],
  ['fieldSizing', supports(() => CSS.supports('field-sizing', 'content'))],
  ['asyncClipboard', supports(() => !!navigator.clipboard)],
  ['registeredProperty', supports(() => {
    const sheet = new CSSStyleSheet();
    sheet.replaceSync("@property --pv-probe { syntax: '<number>'; inherits: false; initial-value: 1; }");
    return sheet.cssRules.length >= 1;
  })],
  ['dialogOpensFromInvoker', () =>
    inScratch('<button commandfor="d" command="show-modal">o</button><dialog id="d">x</dialog>', (root) => {
      (root.querySelector('button') as HTMLButtonElement).click();
      return (root.querySelector('dialog') as HTMLDialogElement).open;
    })],
  ['popoverOpensFromTrigger', () =>
    inScratch('<button popovertarget="p">o</button><div id="p" popover>x</div>', (root) => {
      (root.querySelector('button') as HTMLButtonElement).click();
      return (root.querySelector('#p') as HTMLElement).matches(':popover-open');
    })],
  ['detailsToggles', () =>
    inScratch('<details><summary>s</summary><p>b</p></details>', (root) => {
      (root.querySelector('summary') as HTMLElement).click();
      return (root.querySelector('details') as HTMLDetailsElement).open;
    })],
];
const OPTIONAL = new Set(['interpolateSize', 'fieldSizing']);

export function runFeatureChecks(): Record<string, boolean> {
  const report: Record<string, boolean> = {};
  for (const [name, check] of CHECKS) {
    try {
      report[name] = check() === true;
    } catch {
      report[name] = false;
    }
  }
  return report;
}

export function probeWebviewFeatures(): Record<string, boolean> {
  const report = runFeatureChecks();
  const missing = CHECKS.map(([n]) => n).filter((n) => !report[n] && !OPTIONAL.has(n));
  uiLog(
    'info',
    missing.length === 0 ? 'webview supports every feature the kit uses' : `webview is MISSING: ${missing.join(', ')}`,
    { fields: report },
  );
  return report;
}
