// Tables worked with locally: a column marked `data-pv-sort` sorts its rows, an input marked
// `data-pv-filter` hides the rows that do not hold its query and reports the count.
import { kitText, onKitEvent, onKitScope } from './kit';

const COUNT_DELAY_MS = 400;
const countTimers = new WeakMap<Element, ReturnType<typeof setTimeout>>();

/** The numeric sort key of a cell text: the leading number after everything but 0-9 . + - is
 * dropped; minus infinity without one. */
export function numericSortKey(text: string): number {
  const match = /^[+-]?(\d+\.?\d*|\.\d+)/.exec(text.replace(/[^0-9.+-]/g, ''));
  return match ? Number(match[0]) : -Infinity;
}

// Made on the first sort: a collator loads the engine's locale data, which every window would
// otherwise pay for as it starts.
let collator: Intl.Collator | null = null;
const textCollator = () => (collator ??= new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' }));

/** How two cell texts compare in a column of `kind` ("number", or text for anything else). */
export function compareCells(kind: string | null, a: string, b: string): number {
  if (kind !== 'number') return textCollator().compare(a, b);
  const x = numericSortKey(a);
  const y = numericSortKey(b);
  return x === y ? 0 : x < y ? -1 : 1;
}

function cells(row: Element): Element[] {
  return Array.from(row.children).filter((c) => c.localName === 'td' || c.localName === 'th');
}

function cellText(row: Element, index: number): string {
  return (cells(row)[index]?.textContent ?? '').trim();
}

function bodyRows(body: Element): HTMLTableRowElement[] {
  return Array.from(body.children).filter((r): r is HTMLTableRowElement => r.localName === 'tr');
}

function sortColumn(header: Element): void {
  const table = header.closest('table');
  const body = table?.querySelector('tbody');
  const row = header.parentElement;
  if (!body || !row || row.localName !== 'tr') return;
  const direction = header.getAttribute('aria-sort') === 'ascending' ? 'descending' : 'ascending';
  for (const cell of cells(row)) cell.removeAttribute('aria-sort');
  header.setAttribute('aria-sort', direction);
  const index = cells(row).indexOf(header);
  const kind = header.getAttribute('data-pv-sort');
  const sign = direction === 'ascending' ? 1 : -1;
  const sorted = bodyRows(body).sort((a, b) => sign * compareCells(kind, cellText(a, index), cellText(b, index)));
  body.append(...sorted);
}

function filterTable(input: Element, countNow: boolean): void {
  if (!(input instanceof HTMLInputElement)) return;
  const selector = input.getAttribute('data-pv-filter') ?? '';
  if (selector.trim() === '') return;
  const root = input.getRootNode() as ParentNode;
  let table: Element | null;
  try {
    table = root.querySelector(selector);
  } catch {
    return;
  }
  const body = table?.localName === 'table' ? table.querySelector('tbody') : null;
  if (!table || !body) return;
  const query = input.value.trim().toLowerCase();
  const rows = bodyRows(body);
  let shown = 0;
  for (const row of rows) {
    const visible = query === '' || (row.textContent ?? '').toLowerCase().includes(query);
    row.hidden = !visible;
    if (visible) shown++;
  }
  const wrap = table.closest('.pv-table-wrap') ?? table.parentElement;
  const empty = wrap?.querySelector<HTMLElement>('.pv-table-filter__empty');
  if (empty) empty.hidden = !(query !== '' && shown === 0);
  const count = Array.from(root.querySelectorAll('[data-pv-filter-count]')).find((el) => el.getAttribute('data-pv-filter-count') === selector);
  if (!count) return;
  if (!count.hasAttribute('role') && !count.hasAttribute('aria-live')) count.setAttribute('role', 'status');
  const text = kitText('kit.filterCount', { shown, total: rows.length });
  clearTimeout(countTimers.get(count));
  if (countNow) {
    count.textContent = text;
    return;
  }
  countTimers.set(count, setTimeout(() => {
    countTimers.delete(count);
    count.textContent = text;
  }, COUNT_DELAY_MS));
}

onKitEvent('click', 'th[data-pv-sort]', (header) => sortColumn(header), 'table sort');
onKitEvent('input', '[data-pv-filter]', (input) => filterTable(input, false), 'table filter');
onKitScope((root) => {
  for (const input of Array.from(root.querySelectorAll('[data-pv-filter]'))) filterTable(input, true);
}, 'table filter');
