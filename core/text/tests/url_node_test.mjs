// Compares the URL reader with Node's URL (the WHATWG parser) on a table of inputs. A line of the
// table is a JSON string; "stricter " before it marks a name that IDNA2008 (libidn2) refuses and
// UTS #46 accepts: Node must accept it and the reader must refuse it.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";

const [printer, tablePath] = process.argv.slice(2);
const rows = readFileSync(tablePath, "utf8")
  .split("\n")
  .filter((l) => l.trim() !== "" && !l.startsWith("#"))
  .map((l) => (l.startsWith("stricter ") ? { stricter: true, input: JSON.parse(l.slice(9)) } : { stricter: false, input: JSON.parse(l) }));

const output = execFileSync(printer, { input: rows.map((r) => JSON.stringify(r.input)).join("\n") + "\n" }).toString();
const ours = output.trimEnd().split("\n").map((l) => JSON.parse(l));
if (ours.length !== rows.length) throw new Error(`printer gave ${ours.length} lines for ${rows.length} inputs`);

const parts = ["href", "protocol", "username", "password", "hostname", "port", "pathname", "search", "hash"];
let failures = 0;
rows.forEach((row, i) => {
  let node;
  try {
    const u = new URL(row.input);
    node = Object.fromEntries(parts.map((p) => [p, u[p]]));
  } catch {
    node = { failure: true };
  }
  const mine = ours[i];
  let expected = node;
  if (row.stricter) {
    if (node.failure) {
      console.log(`not stricter: Node refuses ${JSON.stringify(row.input)} too`);
      failures++;
    }
    expected = { failure: true };
  }
  const same = expected.failure ? mine.failure === true : parts.every((p) => mine[p] === expected[p]);
  if (!same) {
    failures++;
    console.log(`differs: ${JSON.stringify(row.input)}\n  node: ${JSON.stringify(expected)}\n  ours: ${JSON.stringify(mine)}`);
  }
});
console.log(`${rows.length - failures} of ${rows.length} URLs agree`);
process.exit(failures === 0 ? 0 : 1);
