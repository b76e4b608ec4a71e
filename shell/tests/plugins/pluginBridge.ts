import { configureWrappersForTests } from '../../src/ipc/wrappers';
import { forgetFindingsForTests } from '../../src/plugins/diagnostics';
import { FakeBridge, install } from '../fakeBridge';

let clock = 0;

/** A fresh host with empty finding memory; log calls a minute apart, so the logger's own 30 s memory never hides a line. */
export function freshPluginBridge(): FakeBridge {
  const bridge = new FakeBridge();
  install(bridge);
  forgetFindingsForTests();
  configureWrappersForTests({ now: () => (clock += 60_000) });
  return bridge;
}
