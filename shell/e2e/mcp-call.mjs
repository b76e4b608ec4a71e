// One tool call through the official MCP client against the real program's endpoint, for the
// desktop tests written in bash: prints the answer's text items (an error as "error <code>
// <message>") and writes an image item to the file given.
//
//   node e2e/mcp-call.mjs <mcp port> <tool> [<json arguments>] [<png file>]
import { writeFileSync } from 'node:fs';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { connectWhenListening, withTimeout } from './mcp-e2e.mjs';

const [port, tool, args = '{}', png] = process.argv.slice(2);

const client = new Client({ name: 'plivor-desktop-test', version: '0.0.0' });
await connectWhenListening(client, port, (url) => new StreamableHTTPClientTransport(url));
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
