// Runs each delivery script of frame_script_print in its own vm context with a stand-in runner
// and checks what the runner received: the callback id, the index and the message as the page
// gets it (an ArrayBuffer of the bytes, or the JSON value).
import { execFileSync } from "node:child_process";
import vm from "node:vm";
import assert from "node:assert/strict";

const lines = execFileSync(process.argv[2], { encoding: "utf8" }).trim().split("\n");
const all = Array.from({ length: 256 }, (_, i) => i);
const expected = [
  { bytes: [0, 7, 255] },
  { bytes: [] },
  { bytes: all },
  { value: 'say "hi"\n\u00e9' },
  { value: { a: [1, 2], b: null } },
];
assert.equal(lines.length, expected.length);
lines.forEach((script, i) => {
  const calls = [];
  const context = vm.createContext({ run: (id, object) => calls.push({ id, object }) });
  vm.runInContext(script, context);
  assert.equal(calls.length, 1, script);
  const { id, object } = calls[0];
  assert.equal(id, 4294967295);
  assert.deepEqual(Object.keys(object), ["message", "index"]);
  assert.equal(object.index, i);
  const want = expected[i];
  if (want.bytes) {
    // The ArrayBuffer of the script's own realm.
    assert.equal(Object.prototype.toString.call(object.message), "[object ArrayBuffer]", script);
    assert.deepEqual(Array.from(new Uint8Array(object.message)), want.bytes);
  } else {
    assert.deepEqual(JSON.parse(JSON.stringify(object.message)), want.value);
  }
});
console.log(`ok ${lines.length} scripts`);
