// One tool call through the official MCP client against the real program's endpoint, for the
// desktop tests written in bash: prints the answer's text items (an error as "error <code>
// <message>") and writes an image item to the file given.
//
//   node e2e/mcp-call.mjs <mcp port> <tool> [<json arguments>] [<png file>]
import { writeFileSync } from 'node:fs';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const [port, tool, args = '{}', png] = process.argv.slice(2);
const withTimeout = (promise, ms, what) => {
  let timer;
  const late = new Promise((_, reject) => (timer = setTimeout(() => reject(new Error(`${what} timed out`)), ms)));
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
};

const client = new Client({ name: 'plivor-desktop-test', version: '0.0.0' });
// The endpoint comes up with the bar; the first connects may find nobody listening yet.
for (let end = Date.now() + 60000; ; ) {
  try {
    await withTimeout(client.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`))), 10000, 'initialize');
    break;
  } catch (e) {
    if (Date.now() > end) throw e;
    await new Promise((resolve) => setTimeout(resolve, 500));
  }
}
try {
  const result = await withTimeout(client.callTool({ name: tool, arguments: JSON.parse(args) }), 30000, tool);
  for (const item of result.content ?? []) {
    if (item.type === 'text') console.log(item.text);
    else if (item.type === 'image' && png) writeFileSync(png, Buffer.from(item.data, 'base64'));
  }
  if (result.isError) process.exitCode = 1;
} catch (e) {
  console.log(`error ${e?.code ?? ''} ${e?.message ?? e}`);
  process.exitCode = 1;
}
await client.close();
process.exit();
