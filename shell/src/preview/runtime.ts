// The preview's runtime and application update answers: always ready, one sample release.
import type { Handlers } from './handlers';

export const runtimeHandlers: Handlers = {
  get_runtime_status: () => ({ state: 'ready' }),
  retry_provisioning: () => null,
  check_update: () => ({ version: '0.2.0', notes: 'Sample release notes from the browser fixture.', date: '2026-08-29T08:00:00Z', installer: 'system' }),
  install_update: () => ({ path: '/tmp/plivor_0.2.0_amd64.deb', opened: true }),
};
