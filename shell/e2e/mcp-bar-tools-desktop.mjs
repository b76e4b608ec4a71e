// The official MCP TypeScript client against the real program's endpoint under Xvfb and openbox
// (started by core/mcp/bar_tools/tests/bar_tools_desktop_test.sh): the bar's state and edge, a
// move through settings_set that re-docks the bar with its strut at the top, the same edge twice
// without a write, screenshots of the live bar, and the answers of the other bar tools, each
// validated by the client against the tool's output schema.
//
//   node e2e/mcp-bar-tools-desktop.mjs <mcp port> <data folder> <bar window> <proxy window>
import { readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { isDeepStrictEqual } from 'node:util';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { connectWhenListening, drawnOf, strutOf, until, withTimeout, xOut as x } from './mcp-e2e.mjs';

const [port, data, barWindow, proxyWindow] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => {
  if (!ok) failures.push(what);
  else console.log('ok', what.split(':')[0]);
};
const strut = () => strutOf(proxyWindow);
const workarea = () => (x('xprop', '-root', '_NET_WORKAREA').split('= ')[1] ?? '').split(',').slice(0, 4).map(Number);
const drawn = () => drawnOf(barWindow);
const configFile = join(data, 'config.json');
const config = () => JSON.parse(readFileSync(configFile, 'utf8'));

const client = new Client({ name: 'plivor-bar-test', version: '0.0.0' });
// The answer as the client gives it, with the structured content checked against its text item;
// a JSON-RPC error as {code, message}.
async function call(name, args) {
  try {
    const result = await withTimeout(client.callTool({ name, arguments: args }), 30000, name);
    if (result.structuredContent !== undefined) {
      check(result.content?.length === 1 && result.content[0].type === 'text', `${name}: one text item beside the structured content`);
      check(isDeepStrictEqual(JSON.parse(result.content[0].text), result.structuredContent), `${name}: the text item equals the structured content`);
    }
    return result;
  } catch (e) {
    if (typeof e?.code !== 'number') throw e;
    return { error: { code: e.code, message: String(e.message).replace(/^MCP error -?\d+: /, '') } };
  }
}

// Width and height from a PNG's header.
function pngSize(bytes) {
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  if (bytes.length < 24 || !bytes.subarray(0, 8).equals(signature) || bytes.toString('latin1', 12, 16) !== 'IHDR') return null;
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

try {
  await connectWhenListening(client, port, (url) => new StreamableHTTPClientTransport(url));
  // Listing the tools arms the client's output-schema validation for every call below.
  const tools = (await client.listTools()).tools;
  for (const name of ['bar_get_state', 'bar_set_position', 'settings_get', 'settings_set', 'plugin_order_set', 'provider_snapshot'])
    check(tools.find((t) => t.name === name)?.outputSchema?.type === 'object', `${name}: listed with an output schema`);
  for (const name of ['bar_ui_state', 'bar_screenshot'])
    check(tools.find((t) => t.name === name) && !tools.find((t) => t.name === name).outputSchema, `${name}: listed without an output schema`);

  // A new user's bar: at the bottom, its strip reserved there.
  const state = await call('bar_get_state', {});
  check(state.structuredContent?.layout?.position === 'bottom', `bottom state: ${JSON.stringify(state.structuredContent?.layout ?? state)}`);
  check(state.structuredContent?.mcp?.port === Number(port), `state names the real port: ${JSON.stringify(state.structuredContent?.mcp)}`);
  check(!('audio' in (state.structuredContent ?? {})) && !('rendering' in (state.structuredContent ?? {})), 'state leaves out audio and rendering');
  // The strut covers the drawn bar and the margin between it and the edge, over the bar's columns.
  const margin = (await call('settings_get', { path: 'layout.margin' })).structuredContent?.value;
  check(Number.isInteger(margin), `layout.margin ${margin}`);
  const bottomReserved = await until(() => {
    const [s, d] = [strut(), drawn()];
    return s[3] > margin && s[3] === d.h + margin && d.y + d.h + margin === 1080 && s[2] === 0 && s[10] === d.x && s[11] === d.x + d.w - 1;
  });
  check(bottomReserved, `bottom strut: ${strut()} for a bar drawn at ${JSON.stringify(drawn())}, margin ${margin}`);

  // settings_set moves it to the top: saved, broadcast, re-docked with its strut.
  const moved = await call('settings_set', { path: 'layout.position', value: 'top' });
  check(moved.structuredContent?.message === '"layout.position" updated', `settings_set: ${JSON.stringify(moved)}`);
  check(config().layout?.position === 'top', `config.json after settings_set: ${JSON.stringify(config().layout)}`);
  const topReserved = await until(() => {
    const [s, d] = [strut(), drawn()];
    const h = d.h + margin;
    const area = workarea();
    return d.y === margin && s[2] === h && s[3] === 0 && s[8] === d.x && s[9] === d.x + d.w - 1 && area[1] === h && area[3] === 1080 - h;
  });
  check(topReserved, `top strut ${strut()} and work area ${workarea()} for a bar drawn at ${JSON.stringify(drawn())}, margin ${margin}`);
  check((await call('bar_get_state', {})).structuredContent?.layout?.position === 'top', 'bar_get_state says top');
  check((await call('settings_get', { path: 'layout.position' })).structuredContent?.value === 'top', 'settings_get says top');

  // A decode error, and the same edge twice: the success text, config.json not touched.
  const upper = await call('bar_set_position', { position: 'TOP' });
  check(upper.isError === true && upper.content?.[0]?.text?.startsWith('failed to deserialize parameters: '), `TOP refused: ${JSON.stringify(upper)}`);
  const before = statSync(configFile).mtimeMs;
  const text = readFileSync(configFile, 'utf8');
  for (let i = 0; i < 2; i++) {
    const again = await call('bar_set_position', { position: 'top' });
    check(again.structuredContent?.message === 'bar moved to layout.position=top', `same edge: ${JSON.stringify(again)}`);
  }
  check(statSync(configFile).mtimeMs === before && readFileSync(configFile, 'utf8') === text, 'the same edge leaves config.json as it was');

  // The live bar at scale 2: the image first, twice the CSS size the notes report.
  const shot = await call('bar_screenshot', { scale: 2 });
  check(shot.structuredContent === undefined && shot.content?.length === 2, `screenshot items: ${JSON.stringify(shot).slice(0, 300)}`);
  const [image, notes] = shot.content ?? [];
  check(image?.type === 'image' && image?.mimeType === 'image/png', 'screenshot image item first');
  const size = image?.data ? pngSize(Buffer.from(image.data, 'base64')) : null;
  const css = notes?.text?.match(/^target: bar\ncss rect: (\d+)x(\d+) at \(-?\d+, -?\d+\)\npng: (\d+)x(\d+)\n(?:.*\n)*available targets: .*\bbar\b/);
  check(Boolean(css), `screenshot notes: ${JSON.stringify(notes?.text)}`);
  if (css && size) {
    const [w, h, pw, ph] = css.slice(1, 5).map(Number);
    check(w > 0 && h > 0 && size[0] === 2 * w && size[1] === 2 * h && pw === size[0] && ph === size[1], `png ${size} for css ${w}x${h}, notes png ${pw}x${ph}`);
  } else {
    check(false, `png size ${size}`);
  }
  // Right after a change that resizes the bar, the picture is of the bar at its new size: the
  // whole css rect, as wide as the bar now is (or the notes say it is cut).
  // A full-width dock keeps the margin from both side edges.
  for (let round = 0; round < 10; round++) {
    const width = round % 4 < 2 ? 'full' : 'auto';
    const [path, value] = round % 2 === 0 ? ['layout.width', width] : ['layout.position', round % 4 === 1 ? 'bottom' : 'top'];
    check((await call('settings_set', { path, value })).structuredContent?.message === `"${path}" updated`, `${path} ${value}`);
    const after = await call('bar_screenshot', {});
    const text = after.content?.[1]?.text ?? '';
    const m = text.match(/^target: bar\ncss rect: (\d+)x(\d+) at \(-?\d+, -?\d+\)\npng: (\d+)x(\d+)\n/);
    const got = after.content?.[0]?.data ? pngSize(Buffer.from(after.content[0].data, 'base64')) : null;
    check(m && got && Number(m[1]) === got[0] && Number(m[2]) === got[1] && !text.includes('warning:'),
          `round ${round} (${path} ${value}): png ${got} for ${JSON.stringify(text)}`);
    if (width === 'full') {
      check(got?.[0] === 1920 - 2 * margin, `round ${round}: a full-width bar is ${1920 - 2 * margin} wide, the picture ${got?.[0]}`);
    }
  }

  // Targets without their window or subject: the bar's current targets, not an empty list or a
  // bar said to be gone.
  for (const target of ['popup', 'flyout']) {
    const none = await call('bar_screenshot', { target });
    const prefix = `unknown target \`${target}\` \u2014 available: `;
    const listed = none.error?.message?.slice(prefix.length) ?? '';
    check(none.error?.code === -32602 && none.error.message.startsWith(prefix) && /(^|, )bar(, |$)/.test(listed) &&
            !/(^|, )settings(, |$)/.test(listed),
          `${target} with none showing (the settings window closed): ${JSON.stringify(none)}`);
  }
  // The settings window while closed (opened once, then closed): a picture of what fits in it,
  // and notes that say so when its content reaches further, never that the full content is shown.
  for (const action of ['open_settings', 'close_settings']) {
    const done = await call('bar_ui_state', { action });
    check(done.content?.[0]?.text?.startsWith('applied. '), `${action}: ${JSON.stringify(done)}`);
  }
  const settingsShot = await call('bar_screenshot', { target: 'settings' });
  const settingsNotes = settingsShot.content?.[1]?.text ?? '';
  const sm = settingsNotes.match(/\ncss rect: (\d+)x(\d+) at .*\npng: (\d+)x(\d+)\n/);
  check(sm && (Number(sm[1]) === Number(sm[3]) && Number(sm[2]) === Number(sm[4]) ? !settingsNotes.includes('warning: the subject reaches past')
                                                                                    : settingsNotes.includes('warning: the subject reaches past') && !settingsNotes.includes('shows the full content')),
        `settings shot notes: ${JSON.stringify(settingsNotes || settingsShot)}`);

  const nope = await call('bar_screenshot', { target: 'nope' });
  check(nope.error?.code === -32602 && /^unknown target `nope` — available: (.+, )?bar(, |$)/.test(nope.error.message), `unknown target: ${JSON.stringify(nope)}`);
  const ui = await call('bar_ui_state', { action: 'close_flyout' });
  check(ui.content?.length === 1 && /^applied\. screenshot targets now available: (.+, )?bar(, |$)/.test(ui.content[0].text ?? ''), `bar_ui_state: ${JSON.stringify(ui)}`);
  const noTile = await call('bar_ui_state', { action: 'open_flyout' });
  check(noTile.error?.code === -32602 && noTile.error.message === 'open_flyout needs a tileId — take one from bar_get_state', `open_flyout without a tile: ${JSON.stringify(noTile)}`);

  // The other bar tools answer what their output schemas promise.
  const order = await call('plugin_order_set', { order: ['plugin:x:y', 'plugin:x:y'] });
  check(order.structuredContent?.message === 'tile order updated', `plugin_order_set: ${JSON.stringify(order)}`);
  check(isDeepStrictEqual(config().pluginOrder, ['plugin:x:y', 'plugin:x:y']), 'pluginOrder stored as given');
  const providers = await call('provider_snapshot', {});
  check(Array.isArray(providers.structuredContent?.providers), `provider_snapshot: ${JSON.stringify(providers).slice(0, 200)}`);
  const whole = await call('settings_get', {});
  check(whole.structuredContent?.value?.rendering !== undefined && !('path' in whole.structuredContent), 'settings_get of the whole configuration');
  const restart = await call('settings_set', { path: 'mcp.port', value: Number(port) });
  check(restart.structuredContent?.message === '"mcp.port" updated (takes effect after an app restart)', `mcp.port: ${JSON.stringify(restart)}`);
  const root = await call('settings_set', { path: 'autostartInitialized', value: true });
  check(root.error?.code === -32602 && root.error.message.startsWith('config path "autostartInitialized" must start with one of: zOrder, '), `root refused: ${JSON.stringify(root)}`);
} catch (e) {
  failures.push(String(e?.stack ?? e));
} finally {
  await client.close().catch(() => {});
}
for (const f of failures) console.log('FAIL', f);
console.log(`failures: ${failures.length}`);
process.exit(failures.length ? 1 : 0);
