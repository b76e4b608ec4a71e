// Generates the built-in Google Fonts catalog snapshot (core/fonts/data/google-fonts-catalog.json).
//
// Run once with `npm ci --ignore-scripts && npm run generate` in this folder; the output is
// committed, so neither the build nor the program needs the network or this package.
//
// Families, names, categories and styles come from the Google Fonts developer API response that
// the google-font-metadata package ships (data/api-response.json):
//   id         the family name lower-cased, every run of characters other than a-z and 0-9
//              replaced by one hyphen, hyphens trimmed from both ends ("Abril Fatface" ->
//              "abril-fatface"); it names the family's folder in the font cache, so any id that
//              does not match ^[a-z0-9]+(-[a-z0-9]+)*$ stops the generator
//   family     the API's family name, unchanged
//   category   the API's category (sans-serif, serif, monospace, display, handwriting)
//   monospaced true exactly for category monospace
//   variants   "regular" -> 400, "italic" -> 400i, "700italic" -> 700i; ascending weight,
//              upright before italic of the same weight
//
// Popularity: the API response is sorted by name and carries no popularity, and no packaged
// Google Fonts metadata does. The best public ordering on npm is how often each family's
// self-hosting package (@fontsource/<id>) is downloaded. npm-downloads.tsv holds those monthly
// counts from one snapshot of the npm registry's package list (id, count). The rule:
//   - families with a count are ranked by count, largest first, starting at 1; equal counts
//     share a rank and the next count takes the rank after the tie (1, 2, 2, 4);
//   - families without a count get 2147483647, the "no rank" value of the format.
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const output = join(here, "..", "..", "core", "fonts", "data", "google-fonts-catalog.json");
const apiResponse = join(here, "node_modules", "google-font-metadata", "data", "api-response.json");
const SOURCE = "https://www.googleapis.com/webfonts/v1/webfonts";
const NO_RANK = 2147483647;
const CATEGORIES = new Set(["sans-serif", "serif", "monospace", "display", "handwriting"]);
const ID_RULE = /^[a-z0-9]+(-[a-z0-9]+)*$/;

function fail(message) {
  console.error(`generate-catalog: ${message}`);
  process.exit(1);
}

function idOf(family) {
  return family.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-+|-+$/g, "");
}

function variantOf(apiVariant) {
  const match = /^(\d*)(regular|italic)?$/.exec(apiVariant);
  if (!match || (match[1] === "" && match[2] === undefined)) fail(`unknown variant ${apiVariant}`);
  const weight = match[1] === "" ? 400 : Number(match[1]);
  const italic = match[2] === "italic";
  return { weight, italic, text: `${weight}${italic ? "i" : ""}` };
}

function readDownloads() {
  const counts = new Map();
  const lines = readFileSync(join(here, "npm-downloads.tsv"), "utf8").split("\n").slice(1);
  for (const line of lines) {
    if (line.trim() === "") continue;
    const [id, count] = line.split("\t");
    counts.set(id, Number(count));
  }
  return counts;
}

function ranksOf(ids, counts) {
  const ranked = ids.filter((id) => counts.has(id)).sort((a, b) => counts.get(b) - counts.get(a));
  const ranks = new Map();
  ranked.forEach((id, index) => {
    const previous = ranked[index - 1];
    const tied = previous !== undefined && counts.get(previous) === counts.get(id);
    ranks.set(id, tied ? ranks.get(previous) : index + 1);
  });
  return ranks;
}

const items = JSON.parse(readFileSync(apiResponse, "utf8"));
const byId = new Map();
for (const item of items) {
  const id = idOf(item.family);
  if (!ID_RULE.test(id)) fail(`family ${JSON.stringify(item.family)} gives the bad id ${id}`);
  if (byId.has(id)) fail(`two families share the id ${id}`);
  if (!CATEGORIES.has(item.category)) fail(`family ${item.family} has category ${item.category}`);
  const variants = item.variants.map(variantOf)
    .sort((a, b) => a.weight - b.weight || Number(a.italic) - Number(b.italic))
    .map((v) => v.text);
  byId.set(id, { id, family: item.family, category: item.category,
    monospaced: item.category === "monospace", variants });
}

const ids = [...byId.keys()].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
const ranks = ranksOf(ids, readDownloads());
const families = ids.map((id) => ({ ...byId.get(id), popularity: ranks.get(id) ?? NO_RANK }));
const catalog = { version: 1, source: SOURCE, familyCount: families.length, families };
writeFileSync(output, JSON.stringify(catalog, null, 2) + "\n");
console.log(`generate-catalog: ${families.length} families, ${ranks.size} ranked -> ${output}`);
