// Runs the Vitest suite, then the browser suite against a preview server on a free loopback port.
import { spawnSync } from 'node:child_process';

const run = (args) => spawnSync(process.execPath, args, { stdio: 'inherit' }).status ?? 1;

const unit = run(['node_modules/vitest/vitest.mjs', 'run']);
const browser = run(['e2e/run-browser-tests.mjs']);
process.exit(unit === 0 && browser === 0 ? 0 : 1);
