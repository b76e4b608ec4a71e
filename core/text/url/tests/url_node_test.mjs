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

// Query strings as form data: the pairs URLSearchParams reads.
const forms = [
  "", "&&", "a=1&b=2", "a&=x&b=", "a=b=c", "t=a+b%2Bc", "t=%26%3d%zz%4%", "%74%69tle=x", "t=%C3%A9%F0%9F%98%80",
  "t=%FF%C3(%E2%82", "t=%ED%A0%80%C0%AF", "t=%EF%BB%BFx", "a=1&a=2", "src=https%3A%2F%2Fp.example%2F&title=+x+",
  "t=\u00e9\u{1F600}", "t=%", "t=%%41", "==&=", "+=+",
];
const formOut = execFileSync(printer, ["form"], { input: forms.map((f) => JSON.stringify(f)).join("\n") + "\n" })
  .toString().trimEnd().split("\n").map((l) => JSON.parse(l));
let formFailures = 0;
forms.forEach((f, i) => {
  const want = JSON.stringify([...new URLSearchParams(f)]);
  if (JSON.stringify(formOut[i]) !== want) {
    formFailures++;
    console.log(`differs: form ${JSON.stringify(f)}\n  node: ${want}\n  ours: ${JSON.stringify(formOut[i])}`);
  }
});
console.log(`${forms.length - formFailures} of ${forms.length} form texts agree`);
failures += formFailures;
process.exit(failures === 0 ? 0 : 1);
