// What the in-page kit behaviour check must read, in Chromium and in WebKitGTK alike.
import { execFileSync } from 'node:child_process';

const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

/** The ISO week that `date +%V` gives for the zone's date. */
export const isoWeekOf = (zone) => String(Number(execFileSync('date', ['+%V'], { env: { ...process.env, TZ: zone } }).toString().trim()));

export function behaviourProblems(m) {
  const problems = [];
  const expect = (name, got, want) => {
    if (!same(got, want)) problems.push(`${name}: ${JSON.stringify(got)}, expected ${JSON.stringify(want)}`);
  };
  expect('number sort up', m.priceUp, { order: ['n/a', '$80.00', '$1,250.00'], sort: 'ascending' });
  expect('number sort down', m.priceDown, { order: ['$1,250.00', '$80.00', 'n/a'], sort: 'descending' });
  expect('text sort', m.items, { order: ['Item1', 'item2', 'item10'], sort: 'ascending', priceSort: null });
  expect('one-time code', m.code, { values: ['1', '2', '3', '4', '5', '6'], focused: 5 });
  expect('tags', m.tags, { chips: ['a', 'b'], rest: 'c', hidden: 'a,b' });
  expect('offsets', m.offsets, ['UTC+5:30', 'UTC\u22123', 'UTC±0']);
  expect('weeks', m.weeks, m.zones.map(isoWeekOf));
  return problems;
}
