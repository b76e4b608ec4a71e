// The official MCP TypeScript SDK reads `plivor-dev mcp-tools` as a client reads tools/list:
// ListToolsResultSchema accepts the whole listing, and the client's own validator compiles every
// output schema and judges a result against it.
//   node e2e/mcp-tools-sdk-check.mjs <plivor-dev>
import { execFileSync } from "node:child_process";

import { ListToolsResultSchema } from "@modelcontextprotocol/sdk/types.js";
import { AjvJsonSchemaValidator } from "@modelcontextprotocol/sdk/validation/ajv";

const [dev] = process.argv.slice(2);
if (!dev) {
  console.error("usage: mcp-tools-sdk-check.mjs <plivor-dev>");
  process.exit(2);
}

const failures = [];
const check = (ok, what) => {
  if (!ok) failures.push(what);
};

const listing = JSON.parse(execFileSync(dev, ["mcp-tools"], { encoding: "utf8" }));
const parsed = ListToolsResultSchema.safeParse(listing);
check(parsed.success, `ListToolsResultSchema refuses the listing: ${parsed.success ? "" : parsed.error.message}`);
check(listing.tools.length > 0, "the listing has tools");

const storeEntry = {
  kind: "plugin",
  id: "a",
  name: "A",
  version: "1",
  description: "d",
  keywords: [],
  screenshots: [],
  author: { login: "l", url: "u" },
  repo: { url: "u", nameWithOwner: "o/a", stars: 0, archived: false },
  requires: {},
  path: "p",
  commit: "c",
  ref: "r",
  updatedAt: "t",
  incompatible: [],
  installable: true,
};
// A result each tool may answer, and one it may not.
const samples = {
  plugin_logs: [{ skippedLines: 0 }, { pluginEntries: [] }],
  plugin_write_file: [{ path: "plugin.py", bytesWritten: 3, message: "ok" }, { path: "plugin.py", message: "ok" }],
  plugin_data: [
    { pluginId: "p", dir: "/d", exists: true, totalBytes: 1, truncatedListing: false, files: [{ path: "a", size: 1 }] },
    { pluginId: "p", dir: "/d", exists: true, totalBytes: 1, truncatedListing: false, files: [], file: { path: "a" } },
  ],
  font_list: [
    {
      fonts: [
        { id: "system:A", family: "A", cssStack: '"A", sans-serif', source: "system", category: "serif", monospaced: false, cached: true },
      ],
    },
    { fonts: [{ id: "x", family: "X", cssStack: "X", source: "bundled", category: "serif", monospaced: false, cached: true }] },
  ],
  store_detail: [
    { entry: storeEntry, releases: [{ version: "1", tag: "v1", commit: "c" }], readme: null },
    { entry: { ...storeEntry, kind: "widget" }, releases: [] },
  ],
  plugin_guide: [{ version: 1, goldenPath: [], manifestSchema: null }, { goldenPath: [] }],
  ui_kit: [{ version: 1, tokens: { "--pv-accent": "red" } }, { version: 1, tokens: { "--pv-accent": 1 } }],
  app_search: [{ apps: [{ name: "Files", desktopId: "files.desktop" }] }, { apps: [{ desktopId: "files.desktop" }] }],
  store_install_plugin: [
    { id: "a", version: "1.1.0", status: "running", settled: true, replacedVersion: "1.0.0", backup: null },
    { id: "a", version: "1.1.0", status: "Running", settled: true },
  ],
};
// Quiet the validator's notes on the integer formats it does not know (uint, uint64).
const warn = console.warn;
console.warn = () => {};
try {
  const validator = new AjvJsonSchemaValidator();
  for (const tool of listing.tools) {
    if (!tool.outputSchema) continue;
    let validate;
    try {
      validate = validator.getValidator(tool.outputSchema);
    } catch (e) {
      check(false, `${tool.name}: the client cannot compile its output schema: ${e.message}`);
      continue;
    }
    const [good, bad] = samples[tool.name] ?? [];
    check(good !== undefined, `${tool.name}: a sample result in this check`);
    if (good === undefined) continue;
    check(validate(good).valid, `${tool.name}: accepts ${JSON.stringify(good)}`);
    check(!validate(bad).valid, `${tool.name}: refuses ${JSON.stringify(bad)}`);
  }
} finally {
  console.warn = warn;
}

for (const failure of failures) console.log("FAIL:", failure);
console.log(`${listing.tools.length} tools checked, ${failures.length} failures`);
process.exit(failures.length ? 1 : 0);
