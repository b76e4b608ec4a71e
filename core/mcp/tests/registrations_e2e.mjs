// The official MCP client from npm against `plivor-dev mcp-serve`: the 37 tools it lists and
// validates, every published schema against the JSON Schema 2020-12 meta-schema, a call of every
// tool with empty arguments, and the design_plugin prompt.
//   node registrations_e2e.mjs <plivor-dev> <shell folder holding node_modules>
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const [plivorDev, shellDir] = process.argv.slice(2);
const require = createRequire(resolve(shellDir, 'package.json'));
const load = (name) => import(require.resolve(name));
const { Client } = await load('@modelcontextprotocol/sdk/client/index.js');
const { StreamableHTTPClientTransport } = await load('@modelcontextprotocol/sdk/client/streamableHttp.js');
const Ajv2020 = (await load('ajv/dist/2020.js')).default;

const failures = [];
const check = (ok, what) => {
  if (!ok) failures.push(what);
};
const withTimeout = (promise, ms, what) =>
  Promise.race([promise, new Promise((_, reject) => setTimeout(() => reject(new Error(`${what} timed out`)), ms))]);

const folder = mkdtempSync(join(tmpdir(), 'plivor-mcp-registrations-'));
const child = spawn(plivorDev, ['mcp-serve', folder, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
const listening = new Promise((resolve) => {
  let out = '';
  child.stdout.on('data', (chunk) => {
    out += chunk;
    const m = out.match(/^listening (http:\/\/127\.0\.0\.1:\d+\/mcp)\n/);
    if (m) resolve(m[1]);
  });
  exited.then(() => resolve(null));
});

const order = [
  'app_search', 'bar_get_state', 'bar_screenshot', 'bar_set_position', 'bar_ui_state', 'font_list', 'plugin_action',
  'plugin_call', 'plugin_commands', 'plugin_data', 'plugin_guide', 'plugin_list', 'plugin_logs', 'plugin_order_set',
  'plugin_read', 'plugin_reload', 'plugin_remove', 'plugin_set_active', 'plugin_set_visible', 'plugin_write_file',
  'provider_snapshot', 'settings_get', 'settings_set', 'shortcut_add', 'shortcut_launch', 'shortcut_list',
  'shortcut_remove', 'store_detail', 'store_install_plugin', 'store_install_theme', 'store_overview', 'store_refresh',
  'theme_get', 'theme_list', 'theme_remove', 'theme_write', 'ui_kit',
];

try {
  const url = await withTimeout(listening, 60000, 'mcp-serve start');
  if (!url) throw new Error('mcp-serve ended before it listened');
  const client = new Client({ name: 'plivor-registrations', version: '0.0.0' });
  await withTimeout(client.connect(new StreamableHTTPClientTransport(new URL(url))), 30000, 'initialize');

  // The client's own validation of the listing; quiet its notes on the integer formats it does not know.
  const warn = console.warn;
  console.warn = () => {};
  const { tools } = await client.listTools().finally(() => (console.warn = warn));
  check(JSON.stringify(tools.map((t) => t.name)) === JSON.stringify(order), 'the 37 names in order');
  const noOutput = tools.filter((t) => !t.outputSchema).map((t) => t.name);
  check(JSON.stringify(noOutput) === '["bar_screenshot","bar_ui_state","plugin_call"]', `without outputSchema: ${noOutput}`);
  for (const t of tools) {
    for (const key of ['title', 'icons', '_meta']) check(!(key in t), `${t.name} has ${key}`);
    check(('annotations' in t) === (t.name === 'font_list'), `${t.name} annotations`);
  }
  const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
  check(byName.plugin_read.inputSchema.required?.[0] === 'id', 'plugin_read requires id');

  const ajv = new Ajv2020({ strict: false, logger: false });
  for (const t of tools) {
    for (const [kind, schema] of [['input', t.inputSchema], ['output', t.outputSchema]]) {
      if (!schema) continue;
      check(ajv.validateSchema(schema), `${t.name} ${kind} schema: ${ajv.errorsText(ajv.errors)}`);
    }
  }

  for (const name of order) {
    let answers = 0;
    try {
      const result = await withTimeout(client.callTool({ name, arguments: {} }), 30000, name);
      answers += 1;
      if (name === 'plugin_read') {
        check(result.isError === true && result.content.length === 1, 'plugin_read {} is a failed result');
        check(/^failed to deserialize parameters: .*`id`/.test(result.content[0].text), result.content[0].text);
      }
    } catch (e) {
      answers += 1;
      if (name === 'store_overview') {
        check(e.code === -32603 && /the Community Store client is not available/.test(e.message), `store_overview: ${e.message}`);
      }
    }
    check(answers === 1, `${name} answered ${answers} times`);
  }

  const { prompts } = await client.listPrompts();
  check(prompts.length === 1 && prompts[0].name === 'design_plugin' && prompts[0].description.startsWith('Design or revise a plugin tile'),
    'prompts/list');
  const prompt = await client.getPrompt({ name: 'design_plugin' });
  const text = prompt.messages[0]?.content?.text ?? '';
  check(prompt.messages.length === 1 && prompt.messages[0].role === 'user', 'one user message');
  check(Buffer.byteLength(text, 'utf8') === 3669, `prompt text has ${Buffer.byteLength(text, 'utf8')} bytes`);
  check(text.split('\n').length === 7, 'the fixed line and six steps');
  try {
    await client.getPrompt({ name: 'design' });
    check(false, 'an unknown prompt is refused');
  } catch (e) {
    check(e.code === -32602 && /prompt 'design' not found/.test(e.message), `unknown prompt: ${e.message}`);
    check(JSON.stringify(e.data) === '{"available_prompts":["design_plugin"]}', `unknown prompt data: ${JSON.stringify(e.data)}`);
  }
  await client.close();
} catch (e) {
  failures.push(String(e?.stack ?? e));
} finally {
  child.kill('SIGTERM');
  await withTimeout(exited, 30000, 'SIGTERM').catch(() => child.kill('SIGKILL'));
  rmSync(folder, { recursive: true, force: true });
}
for (const f of failures) console.log('FAIL:', f);
console.log(failures.length ? `${failures.length} failures` : 'ok');
process.exit(failures.length ? 1 : 0);
