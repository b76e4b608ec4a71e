// What the page's HTML parser would build from plugin markup, found in one pass over the text
// before anything is parsed. The parser builds more elements than the markup writes: every
// formatting element left open is built again in each later block (so 2N+1 tags can build N²
// elements), a misnested end tag clones the elements it crosses, and tables add the sections and
// rows they lack. The scan keeps the stack of open elements and the list of active formatting
// elements as the parser does and counts what each step would build. Where it follows the parser
// less closely (select, template and table modes) it errs towards counting more.

export interface ScanBounds {
  elements: number;
  attributes: number;
  elementAttributes: number;
}

export type ScanVerdict = 'elements' | 'attributes' | 'elementAttributes' | 'nesting' | 'steps' | null;

export interface MarkupCost {
  elements: number;
  attributes: number;
  /** The most attributes one tag writes. */
  mostAttributes: number;
  /** The deepest the stack of open elements gets, or the stack walk that outgrew its bound. */
  depth: number;
  /** The steps of the parser's bookkeeping the scan took. */
  steps: number;
  /** The first bound passed; the figures then are where the scan stopped. */
  over: ScanVerdict;
  /** The scan ended before the end of the markup. */
  stopped: boolean;
}

/** A nesting deeper than this is refused: no plugin surface needs it, and every step of the
 * parser walks the stack. */
export const MAX_NESTING = 512;
// The element counts are followed this far past their bound, so a refusal names a figure close
// to what the parser would build, at a cost bounded by the bound.
const COUNT_PAST_BOUND = 16;
/** Markup whose building takes the parser more steps than this is refused: each step is a walk
 * of its stack or list, and one frame has room for a few million. */
export const MAX_PARSER_STEPS = 4_000_000;

const HTML = 0;
const SVG = 1;
const MATH = 2;

interface Node {
  tag: string;
  ns: number;
  onStack: boolean;
  // The content root or a template: its first start tag chooses whether it takes a table's parts.
  fresh?: boolean;
  table?: boolean;
  mode?: 'table' | 'colgroup' | 'body' | 'row';
  // Formatting elements only: their entry in the list of active formatting elements.
  key?: string;
  attrs?: number;
  inList?: boolean;
  segment?: Segment;
}

// The entries after one marker, found by tag and by identity (tag and attributes).
interface Segment {
  byTag: Map<string, Node[]>;
  byKey: Map<string, Node[]>;
}

const words = (s: string) => new Set(s.split(' '));
const FORMATTING = words('a b big code em font i nobr s small strike strong tt u');
const SPECIAL = words(
  'address applet area article aside base basefont bgsound blockquote body br button caption center col colgroup dd details dir div dl dt embed fieldset figcaption figure footer form frame frameset h1 h2 h3 h4 h5 h6 head header hgroup hr html iframe img input keygen li link listing main marquee menu meta nav noembed noframes noscript object ol p param plaintext pre script section select source style summary table tbody td template textarea tfoot th thead title tr track ul wbr xmp',
);
const SVG_SPECIAL = words('foreignObject foreignobject desc title');
const MATH_SPECIAL = words('mi mo mn ms mtext annotation-xml');
const SCOPE = words('applet caption html table td th marquee object template');
const VOID = words('area base basefont bgsound br col embed frame hr img image input keygen link meta param source track wbr');
const CLOSES_P = words(
  'address article aside blockquote center details dialog dir div dl fieldset figcaption figure footer header hgroup main menu nav ol p search section summary ul pre listing form plaintext xmp table hr h1 h2 h3 h4 h5 h6 li dd dt',
);
const HEADINGS = words('h1 h2 h3 h4 h5 h6');
const MARKERS = words('applet marquee object template td th caption');
const IMPLIED_END = words('dd dt li optgroup option p rb rp rt rtc');
// Start tags inserted without first building the formatting elements again.
const NO_RECONSTRUCT = words('param source track frame textarea iframe noembed noframes template script style title meta link base basefont bgsound caption');
const IGNORED_IN_BODY = words('html head body frameset frame');
// The page runs scripts, so the parser takes a noscript's content as text too. A plaintext is
// not followed into its text: were the parser elsewhere than the scan thinks, the rest would be
// markup, so the rest is counted as markup.
const RAW_TEXT = words('title textarea style xmp iframe noembed noframes script noscript');
const BREAKOUT = words(
  'b big blockquote body br center code dd div dl dt em embed h1 h2 h3 h4 h5 h6 head hr i img li listing menu meta nobr ol p pre ruby s small span strong strike sub sup table tt u ul var',
);
const SELECT_CONTENT = words('option optgroup hr select input keygen textarea script template style caption colgroup col tbody thead tfoot tr td th table');
// What a template's content takes as a head would, before its first other tag chooses its mode.
const HEAD_CONTENT = words('base basefont bgsound link meta noframes script style template title');
const TABLE_SECTIONS = words('tbody thead tfoot');
const TABLE_PARTS = words('caption colgroup col tbody thead tfoot tr td th');
const TABLE_TEXT_PARENTS = words('table tbody tfoot thead tr');

const isSpace = (c: number) => c === 32 || c === 9 || c === 10 || c === 12 || c === 13;
const isAlpha = (c: number) => (c >= 65 && c <= 90) || (c >= 97 && c <= 122);
const isSpecial = (n: Node) =>
  n.ns === HTML ? SPECIAL.has(n.tag) : n.ns === SVG ? SVG_SPECIAL.has(n.tag) : MATH_SPECIAL.has(n.tag);
const isScopeBoundary = (n: Node) =>
  n.ns === HTML ? SCOPE.has(n.tag) : n.ns === SVG ? SVG_SPECIAL.has(n.tag) : MATH_SPECIAL.has(n.tag);
// Where a foreign element lets HTML in. An annotation-xml does only with some encodings: its
// text is taken as HTML text (which may build elements), its tags as foreign ones.
const isIntegrationPoint = (n: Node) =>
  (n.ns === SVG && SVG_SPECIAL.has(n.tag)) || (n.ns === MATH && n.tag !== 'annotation-xml' && MATH_SPECIAL.has(n.tag));
const takesHtmlText = (n: Node) => n.ns === HTML || isIntegrationPoint(n) || (n.ns === MATH && n.tag === 'annotation-xml');

const MARKER: Node = { tag: '', ns: HTML, onStack: false };

/** The elements and attributes the parser would build from `html`, scanned up to the bounds. */
export function scanMarkup(html: string, bounds: ScanBounds): MarkupCost {
  const n = html.length;
  const root: Node = { tag: 'html', ns: HTML, onStack: true, fresh: true };
  const stack: Node[] = [root];
  let list: Node[] = [];
  let listHoles = 0;
  const segments: Segment[] = [{ byTag: new Map(), byKey: new Map() }];
  let elements = 0;
  let attributes = 0;
  let mostAttributes = 0;
  let depth = 1;
  // Every stack and list walk is counted: a bound on the scan's own time.
  let work = 0;
  const workLimit = MAX_PARSER_STEPS;
  let over: ScanVerdict = null;
  let form: Node | null = null;
  let templates = 0;
  let selects = 0;

  const elementLimit = bounds.elements * COUNT_PAST_BOUND;
  const built = (count: number, attrs: number) => {
    elements += count;
    attributes += attrs;
    if (over) return;
    if (elements > bounds.elements) over = 'elements';
    else if (attributes > bounds.attributes) over = 'attributes';
  };
  const stop = () => (over !== null && over !== 'elements') || elements > elementLimit || work > workLimit;

  const current = () => stack[stack.length - 1];
  const push = (node: Node) => {
    node.onStack = true;
    stack.push(node);
    if (node.ns === HTML && node.tag === 'template') templates++;
    if (node.ns === HTML && node.tag === 'select') selects++;
    if (stack.length > depth) depth = stack.length;
    if (depth > MAX_NESTING && !over) over = 'nesting';
  };
  const pop = () => {
    const node = stack.pop()!;
    node.onStack = false;
    if (node.ns === HTML && node.tag === 'template') templates--;
    if (node.ns === HTML && node.tag === 'select') selects--;
    return node;
  };
  const popUntil = (test: (node: Node) => boolean) => {
    while (stack.length > 1) {
      work++;
      if (test(pop())) return;
    }
  };
  const popThrough = (node: Node) => popUntil((x) => x === node);
  // An element that put a marker in the list, closed by its own end: the marker goes with it.
  const closeMarked = (node: Node) => {
    popThrough(node);
    clearToMarker();
  };
  const lastOpen = (test: (node: Node) => boolean): Node | null => {
    for (let k = stack.length - 1; k > 0; k--) {
      work++;
      if (test(stack[k])) return stack[k];
    }
    return null;
  };
  /** The nearest open element of the tag before a boundary, or null. */
  const inScope = (tag: string, extra?: Set<string>, tableScope = false): Node | null => {
    for (let i = stack.length - 1; i > 0; i--) {
      work++;
      const node = stack[i];
      if (node.ns === HTML && node.tag === tag) return node;
      if (tableScope ? node.ns === HTML && (node.tag === 'table' || node.tag === 'template') : isScopeBoundary(node)) return null;
      if (extra && node.ns === HTML && extra.has(node.tag)) return null;
    }
    return null;
  };
  const BUTTON = new Set(['button']);
  const LIST = new Set(['ol', 'ul']);
  const closeP = () => {
    const p = inScope('p', BUTTON);
    if (p) popThrough(p);
  };
  const generateImpliedEnd = (except?: string) => {
    while (stack.length > 1) {
      const node = current();
      if (node.ns !== HTML || !IMPLIED_END.has(node.tag) || node.tag === except) return;
      pop();
    }
  };

  // The list of active formatting elements; removed entries leave holes, filled once they are many.
  const segment = () => segments[segments.length - 1];
  const drop = (map: Map<string, Node[]>, name: string, node: Node) => {
    const nodes = map.get(name);
    if (!nodes) return;
    const at = nodes.indexOf(node);
    if (at >= 0) nodes.splice(at, 1);
    if (nodes.length === 0) map.delete(name);
  };
  const unlist = (node: Node) => {
    if (!node.inList) return;
    node.inList = false;
    listHoles++;
    if (node.segment) {
      drop(node.segment.byTag, node.tag, node);
      drop(node.segment.byKey, node.key!, node);
    }
    if (listHoles > 64 && listHoles * 2 > list.length) {
      list = list.filter((x) => x === MARKER || x.inList);
      listHoles = 0;
    }
  };
  const enlist = (node: Node, at = list.length) => {
    node.inList = true;
    node.segment = segment();
    const add = (map: Map<string, Node[]>, name: string) => {
      const nodes = map.get(name);
      if (nodes) nodes.push(node);
      else map.set(name, [node]);
    };
    add(node.segment.byTag, node.tag);
    add(node.segment.byKey, node.key!);
    if (at === list.length) list.push(node);
    else list.splice(at, 0, node);
  };
  // Entries of a segment are kept in list order only when added at the end; a clone put back at
  // its bookmark is found by the last-of-tag search, which is all the order is read for.
  const lastOfTag = (tag: string): Node | null => {
    const nodes = segment().byTag.get(tag);
    return nodes && nodes.length > 0 ? nodes[nodes.length - 1] : null;
  };
  function clearToMarker() {
    while (list.length > 0) {
      work++;
      const entry = list.pop()!;
      if (entry === MARKER) break;
      if (entry.inList) {
        entry.inList = false;
        entry.segment = undefined;
      } else {
        listHoles--;
      }
    }
    if (segments.length > 1) segments.pop();
    else segments[0] = { byTag: new Map(), byKey: new Map() };
  }
  const addMarker = () => {
    list.push(MARKER);
    segments.push({ byTag: new Map(), byKey: new Map() });
  };

  const reconstruct = () => {
    let i = list.length;
    while (i > 0) {
      work++;
      const entry = list[i - 1];
      if (entry === MARKER || (entry.inList && entry.onStack)) break;
      i--;
    }
    for (; i < list.length; i++) {
      const entry = list[i];
      if (!entry.inList) continue;
      built(1, entry.attrs!);
      push(entry);
      if (stop()) return;
    }
  };

  const formatting = (tag: string, key: string, attrs: number) => {
    // Three alike at most after the last marker: a fourth takes the place of the earliest.
    const alike = segment().byKey.get(key);
    if (alike && alike.length >= 3) unlist(alike[0]);
    const node: Node = { tag, ns: HTML, onStack: false, key, attrs };
    push(node);
    enlist(node);
  };

  const inScopeNode = (target: Node): boolean => {
    for (let i = stack.length - 1; i > 0; i--) {
      work++;
      const node = stack[i];
      if (node === target) return true;
      if (isScopeBoundary(node)) return false;
    }
    return false;
  };
  // The entries after the last marker, found again after a clone went in mid-list.
  const reindex = () => {
    const fresh: Segment = { byTag: new Map(), byKey: new Map() };
    let from = list.length;
    while (from > 0 && list[from - 1] !== MARKER) from--;
    for (let k = from; k < list.length; k++) {
      work++;
      const entry = list[k];
      if (!entry.inList) continue;
      entry.segment = fresh;
      for (const [map, name] of [[fresh.byTag, entry.tag], [fresh.byKey, entry.key!]] as const) {
        const nodes = map.get(name);
        if (nodes) nodes.push(entry);
        else map.set(name, [entry]);
      }
    }
    segments[segments.length - 1] = fresh;
  };
  const cloneOf = (node: Node): Node => ({ tag: node.tag, ns: HTML, onStack: false, key: node.key, attrs: node.attrs, inList: true });

  // The adoption agency: an end tag of a formatting element; false when it is handled as any
  // other end tag.
  const adopt = (tag: string): boolean => {
    const top = current();
    if (top.ns === HTML && top.tag === tag && !top.inList) {
      pop();
      return true;
    }
    for (let outer = 0; outer < 8; outer++) {
      const fe = lastOfTag(tag);
      if (!fe) return outer > 0;
      if (!fe.onStack) {
        unlist(fe);
        return true;
      }
      if (!inScopeNode(fe)) return true;
      const feAt = stack.lastIndexOf(fe);
      work += stack.length - feAt;
      let fbAt = -1;
      for (let k = feAt + 1; k < stack.length; k++) {
        if (isSpecial(stack[k])) {
          fbAt = k;
          break;
        }
      }
      if (fbAt < 0) {
        popThrough(fe);
        unlist(fe);
        return true;
      }
      // From here on the list is kept without holes: positions are read from it.
      list = list.filter((x) => x === MARKER || x.inList);
      listHoles = 0;
      work += stack.length + list.length;
      const fb = stack[fbAt];
      let bookmarkAfter: Node | null = null;
      let nodeAt = fbAt;
      let last = fb;
      for (let inner = 1; ; inner++) {
        work++;
        nodeAt--;
        const node = stack[nodeAt];
        if (node === fe) break;
        if (inner > 3 && node.inList) {
          list.splice(list.indexOf(node), 1);
          node.inList = false;
        }
        if (!node.inList) {
          stack.splice(nodeAt, 1);
          node.onStack = false;
          continue;
        }
        const clone = cloneOf(node);
        built(1, node.attrs!);
        list[list.indexOf(node)] = clone;
        node.inList = false;
        stack[nodeAt] = clone;
        clone.onStack = true;
        node.onStack = false;
        if (last === fb) bookmarkAfter = clone;
        last = clone;
      }
      const clone = cloneOf(fe);
      built(1, fe.attrs!);
      if (bookmarkAfter) {
        list.splice(list.indexOf(fe), 1);
        list.splice(list.indexOf(bookmarkAfter) + 1, 0, clone);
      } else {
        list[list.indexOf(fe)] = clone;
      }
      fe.inList = false;
      stack.splice(stack.indexOf(fe), 1);
      fe.onStack = false;
      stack.splice(stack.indexOf(fb) + 1, 0, clone);
      clone.onStack = true;
      reindex();
      work += 2 * (stack.length + list.length);
      if (stop()) return true;
    }
    return true;
  };

  // Any other end tag: the nearest open element of its name, unless a special element comes first.
  const endOther = (tag: string) => {
    for (let i = stack.length - 1; i > 0; i--) {
      work++;
      const node = stack[i];
      if (node.ns === HTML && node.tag === tag) {
        popThrough(node);
        return;
      }
      if (isSpecial(node)) return;
    }
  };

  const inTable = (): Node | null => {
    for (let i = stack.length - 1; i >= 0; i--) {
      work++;
      const node = stack[i];
      if (node.ns === HTML && (node.tag === 'table' || node.tag === 'template' || i === 0)) {
        return node.tag === 'table' || node.table ? node : null;
      }
    }
    return null;
  };
  const openCell = () => inScope('td', undefined, true) ?? inScope('th', undefined, true);

  // The insertion mode a table's parts meet: a table element takes them all; content whose first
  // tag was one of them is in the mode that tag chose.
  type TableMode = 'table' | 'colgroup' | 'body' | 'row';
  const nearestPart = (table: Node): Node => {
    for (let i = stack.length - 1; i > 0; i--) {
      work++;
      const node = stack[i];
      if (node === table) return table;
      if (node.ns === HTML && (node.tag === 'tr' || TABLE_SECTIONS.has(node.tag))) return node;
    }
    return table;
  };
  const modeAt = (at: Node, table: Node): TableMode =>
    at !== table ? (at.tag === 'tr' ? 'row' : 'body') : table.tag === 'table' ? 'table' : table.mode ?? 'table';
  const clearBackTo = (at: Node) => {
    while (stack.length > 1 && current() !== at) pop();
  };

  // A table's part: the sections and rows it lacks are built too, what its mode drops is not.
  const tablePart = (tag: string): boolean => {
    const table = inTable();
    if (!table) return false;
    const cell = openCell();
    if (cell) closeMarked(cell);
    const caption = inScope('caption', undefined, true);
    if (caption) closeMarked(caption);
    const make = (name: string, attrs = 0) => {
      built(1, attrs);
      push({ tag: name, ns: HTML, onStack: false });
    };
    let at = nearestPart(table);
    for (let step = 0; step < 4; step++) {
      const mode = modeAt(at, table);
      if (mode === 'colgroup') {
        if (tag === 'col') built(1, 0);
        return true;
      }
      if (mode === 'row') {
        // Without a row element to end, the row's mode drops them.
        if (tag !== 'td' && tag !== 'th' && at === table) return true;
        clearBackTo(at);
        if (tag === 'td' || tag === 'th') {
          make(tag);
          addMarker();
          return true;
        }
        popThrough(at);
        at = nearestPart(table);
        continue;
      }
      if (mode === 'body') {
        if (tag !== 'tr' && tag !== 'td' && tag !== 'th' && at === table) return true;
        clearBackTo(at);
        if (tag === 'tr' || tag === 'td' || tag === 'th') {
          make('tr');
          if (tag === 'tr') return true;
          at = current();
          continue;
        }
        if (at === table) return true;
        popThrough(at);
        at = nearestPart(table);
        continue;
      }
      clearBackTo(table);
      // A column group holds only columns: counted, never left open.
      if (tag === 'col' || tag === 'colgroup') {
        built(tag === 'col' ? 2 : 1, 0);
        return true;
      }
      if (tag === 'tr' || tag === 'td' || tag === 'th') {
        make('tbody');
        at = current();
        continue;
      }
      make(tag);
      if (tag === 'caption') addMarker();
      return true;
    }
    return true;
  };

  // The end of a table: each open part closes in turn, and a table that is no element stays.
  const endTable = () => {
    const table = inTable();
    if (!table) return;
    const cell = openCell();
    if (cell) {
      if (!inScope('table', undefined, true)) return;
      closeMarked(cell);
    }
    const caption = inScope('caption', undefined, true);
    if (caption) closeMarked(caption);
    let at = nearestPart(table);
    if (at !== table && at.tag === 'tr') {
      popThrough(at);
      at = nearestPart(table);
    }
    if (at !== table) popThrough(at);
    if (table.tag === 'table') popThrough(table);
  };

  const startTag = (tag: string, attrs: number, rawAttrs: string, selfClosing: boolean) => {
    let node = current();
    // Foreign content: its own elements, until one of the HTML ones takes it back.
    if (node.ns !== HTML && !isIntegrationPoint(node)) {
      const breaks = BREAKOUT.has(tag) || (tag === 'font' && /\b(color|face|size)\b/i.test(rawAttrs));
      if (!breaks) {
        built(1, attrs);
        if (!selfClosing) push({ tag, ns: node.ns, onStack: false });
        return;
      }
      leaveForeign();
      node = current();
    }
    if (node.fresh && !HEAD_CONTENT.has(tag)) {
      node.fresh = false;
      node.table = TABLE_PARTS.has(tag);
      node.mode = tag === 'col' ? 'colgroup' : tag === 'tr' ? 'body' : tag === 'td' || tag === 'th' ? 'row' : 'table';
    }
    // Content begun with a column takes nothing but columns.
    if (node.table && node.mode === 'colgroup' && tag !== 'col' && tag !== 'template') {
      built(1, attrs);
      return;
    }
    if (IGNORED_IN_BODY.has(tag)) return;
    const template = templates > 0;
    if (tag === 'form') {
      // One form at a time, outside a template.
      if (form && !template) return;
      closeP();
      built(1, attrs);
      const open: Node = { tag, ns: HTML, onStack: false };
      push(open);
      if (!template) form = open;
      return;
    }
    // A select ends at another select or at a control of its own kind.
    const select = tag === 'select' || tag === 'input' || tag === 'keygen' || tag === 'textarea' ? inScope('select') : null;
    if (select) {
      popThrough(select);
      if (tag === 'select') return;
    }
    // Inside a select the parser may drop a tag or build it: it is counted, and kept open only
    // where that cannot stop a later end tag.
    if (selects > 0 && !SELECT_CONTENT.has(tag) && !FORMATTING.has(tag) && (SPECIAL.has(tag) || MARKERS.has(tag))) {
      built(1, attrs);
      return;
    }
    if (TABLE_PARTS.has(tag)) {
      if (tablePart(tag)) return;
      // Outside a table the parser drops these, but the first tag of a template's content may
      // start one: counted, with what it would add.
      built(tag === 'td' || tag === 'th' ? 3 : tag === 'tr' || tag === 'col' ? 2 : 1, attrs);
      return;
    }
    if (tag === 'svg' || tag === 'math') {
      reconstruct();
      built(1, attrs);
      if (!selfClosing) push({ tag, ns: tag === 'svg' ? SVG : MATH, onStack: false });
      return;
    }
    const table = tag === 'table' && !openCell() && !inScope('caption', undefined, true) ? inTable() : null;
    if (table) {
      // A table inside a table's parts ends it, and one in a template made of parts is dropped.
      if (table.tag !== 'table') {
        built(1, attrs);
        return;
      }
      popThrough(table);
    }
    if (CLOSES_P.has(tag)) closeP();
    if (HEADINGS.has(tag) && current().ns === HTML && HEADINGS.has(current().tag)) pop();
    if (tag === 'li' || tag === 'dd' || tag === 'dt') {
      const same = tag === 'li' ? ['li'] : ['dd', 'dt'];
      for (let i = stack.length - 1; i > 0; i--) {
        work++;
        const open = stack[i];
        if (open.ns === HTML && same.includes(open.tag)) {
          popThrough(open);
          break;
        }
        if (isSpecial(open) && !(open.ns === HTML && (open.tag === 'address' || open.tag === 'div' || open.tag === 'p'))) break;
      }
    }
    if (tag === 'button') {
      const open = inScope('button');
      if (open) popThrough(open);
    }
    if ((tag === 'option' || tag === 'optgroup') && current().tag === 'option') pop();
    if ((tag === 'rb' || tag === 'rtc' || tag === 'rp' || tag === 'rt') && inScope('ruby')) {
      generateImpliedEnd(tag === 'rp' || tag === 'rt' ? 'rtc' : undefined);
    }
    if (tag === 'a') {
      const open = lastOfTag('a');
      if (open) {
        adopt('a');
        if (open.onStack) {
          const at = stack.indexOf(open);
          if (at > 0) stack.splice(at, 1);
          open.onStack = false;
        }
        unlist(open);
      }
    }
    if (tag === 'nobr') {
      reconstruct();
      if (inScope('nobr')) adopt('nobr');
    }
    if (stop()) return;
    if ((!CLOSES_P.has(tag) || tag === 'xmp') && !NO_RECONSTRUCT.has(tag)) reconstruct();
    if (stop()) return;
    built(1, attrs);
    if (FORMATTING.has(tag)) {
      formatting(tag, `${tag} ${rawAttrs}`, attrs);
      return;
    }
    if (VOID.has(tag)) return;
    push({ tag, ns: HTML, onStack: false, fresh: tag === 'template' });
    if (MARKERS.has(tag)) addMarker();
  };

  const leaveForeign = () => {
    while (stack.length > 1 && current().ns !== HTML && !isIntegrationPoint(current())) pop();
  };
  const endTag = (tag: string) => {
    const node = current();
    if (node.ns !== HTML && (tag === 'br' || tag === 'p')) leaveForeign();
    else if (node.ns !== HTML) {
      // Foreign content: the nearest foreign element of that name, else the HTML rules.
      for (let i = stack.length - 1; i > 0; i--) {
        work++;
        const open = stack[i];
        if (open.ns === HTML) break;
        if (open.tag.toLowerCase() === tag) {
          popThrough(open);
          return;
        }
      }
    }
    if (tag === 'template') {
      const open = lastOpen((x) => x.ns === HTML && x.tag === 'template');
      if (open) closeMarked(open);
      return;
    }
    if (tag === 'form') {
      if (templates > 0) {
        const open = inScope('form');
        if (open) popThrough(open);
        return;
      }
      const open = form;
      form = null;
      if (!open || !inScopeNode(open)) return;
      generateImpliedEnd();
      stack.splice(stack.lastIndexOf(open), 1);
      open.onStack = false;
      return;
    }
    if (tag === 'br') {
      reconstruct();
      built(1, 0);
      return;
    }
    if (tag === 'p') {
      const p = inScope('p', BUTTON);
      if (p) popThrough(p);
      else built(1, 0);
      return;
    }
    if (FORMATTING.has(tag)) {
      if (adopt(tag)) return;
      endOther(tag);
      return;
    }
    if (tag === 'td' || tag === 'th' || tag === 'caption') {
      const open = inScope(tag, undefined, true);
      if (open) closeMarked(open);
      return;
    }
    if (tag === 'table') {
      endTable();
      return;
    }
    if (TABLE_SECTIONS.has(tag) || tag === 'tr') {
      // A section's or row's end closes the open cell first. Parsers differ on a section's end
      // inside a row of no section: the row is closed, which can only count more.
      const open = inTable() ? inScope(tag, undefined, true) : null;
      const row = tag !== 'tr' && inTable() ? inScope('tr', undefined, true) : null;
      if (!open && !row) return;
      const cell = openCell();
      if (cell) closeMarked(cell);
      if (row) popThrough(row);
      if (open?.onStack) popThrough(open);
      return;
    }
    if (HEADINGS.has(tag)) {
      for (let i = stack.length - 1; i > 0; i--) {
        work++;
        const open = stack[i];
        if (open.ns === HTML && HEADINGS.has(open.tag)) {
          popThrough(open);
          return;
        }
        if (isScopeBoundary(open)) return;
      }
      return;
    }
    if (SPECIAL.has(tag) || tag === 'select' || tag === 'dialog' || tag === 'search' || tag === 'ruby') {
      const open = inScope(tag, tag === 'li' ? LIST : undefined);
      if (open && MARKERS.has(tag)) closeMarked(open);
      else if (open) popThrough(open);
      return;
    }
    endOther(tag);
  };

  const text = (from: number, to: number) => {
    if (from >= to) return;
    const node = current();
    if (!takesHtmlText(node)) return;
    if (node.ns === HTML && TABLE_TEXT_PARENTS.has(node.tag)) {
      let blank = true;
      for (let i = from; i < to && blank; i++) blank = isSpace(html.charCodeAt(i));
      if (blank) return;
    }
    reconstruct();
  };

  // The tokenizer: tags, their attributes, comments, and the text elements whose content is text.
  const skipSpace = (j: number) => {
    while (j < n && isSpace(html.charCodeAt(j))) j++;
    return j;
  };
  const readName = (j: number) => {
    while (j < n) {
      const c = html.charCodeAt(j);
      if (isSpace(c) || c === 47 || c === 62) break;
      j++;
    }
    return j;
  };
  // Past a tag's attributes: [end, attributes, self-closing].
  const readAttributes = (j: number): [number, number, boolean] => {
    let count = 0;
    for (;;) {
      j = skipSpace(j);
      if (j >= n) return [n, count, false];
      const c = html.charCodeAt(j);
      if (c === 62) return [j + 1, count, false];
      if (c === 47) {
        if (html.charCodeAt(j + 1) === 62) return [j + 2, count, true];
        j++;
        continue;
      }
      count++;
      j++;
      while (j < n) {
        const d = html.charCodeAt(j);
        if (isSpace(d) || d === 47 || d === 62 || d === 61) break;
        j++;
      }
      j = skipSpace(j);
      if (html.charCodeAt(j) !== 61) continue;
      j = skipSpace(j + 1);
      const q = html.charCodeAt(j);
      if (q === 34 || q === 39) {
        const close = html.indexOf(q === 34 ? '"' : "'", j + 1);
        if (close < 0) return [n, count, false];
        j = close + 1;
      } else if (q === 62) {
        return [j + 1, count, false];
      } else {
        while (j < n && !isSpace(html.charCodeAt(j)) && html.charCodeAt(j) !== 62) j++;
      }
    }
  };
  // The end of a text element's content: its own end tag, or the end of the markup.
  const rawTextEnd = (tag: string, j: number) => {
    for (;;) {
      const at = html.indexOf('</', j);
      if (at < 0) return n;
      work++;
      const after = at + 2 + tag.length;
      if (html.slice(at + 2, after).toLowerCase() === tag) {
        const c = html.charCodeAt(after);
        if (after >= n || isSpace(c) || c === 47 || c === 62) return at;
      }
      j = at + 2;
    }
  };

  let i = 0;
  while (i < n && !stop()) {
    const lt = html.indexOf('<', i);
    if (lt < 0) {
      text(i, n);
      break;
    }
    text(i, lt);
    i = lt;
    const c = html.charCodeAt(i + 1);
    if (isAlpha(c)) {
      const nameEnd = readName(i + 1);
      const tag = html.slice(i + 1, nameEnd).toLowerCase();
      const [end, attrs, selfClosing] = readAttributes(nameEnd);
      if (attrs > mostAttributes) mostAttributes = attrs;
      if (attrs > bounds.elementAttributes && !over) over = 'elementAttributes';
      const foreign = current().ns !== HTML && !isIntegrationPoint(current());
      startTag(tag, attrs, foreign || FORMATTING.has(tag) ? html.slice(nameEnd, end) : '', selfClosing);
      i = end;
      if (current().ns === HTML && current().tag === tag && RAW_TEXT.has(tag)) i = rawTextEnd(tag, i);
      // The rest may be a plaintext's text: counted as text once, and as markup.
      else if (tag === 'plaintext' && current().ns === HTML && current().tag === tag && i < n) text(i, n);
      continue;
    }
    if (c === 47) {
      const d = html.charCodeAt(i + 2);
      if (isAlpha(d)) {
        const nameEnd = readName(i + 2);
        endTag(html.slice(i + 2, nameEnd).toLowerCase());
        i = readAttributes(nameEnd)[0];
      } else if (d === 62) {
        i += 3;
      } else {
        const close = html.indexOf('>', i + 2);
        if (i + 2 >= n) text(i, n);
        i = close < 0 ? n : close + 1;
      }
      continue;
    }
    if (c === 33) {
      i = markupDeclaration(i + 2);
      continue;
    }
    if (c === 63) {
      const close = html.indexOf('>', i + 2);
      i = close < 0 ? n : close + 1;
      continue;
    }
    text(i, i + 1);
    i++;
  }

  function markupDeclaration(j: number): number {
    if (html.startsWith('--', j)) {
      j += 2;
      if (html.charCodeAt(j) === 62) return j + 1;
      if (html.startsWith('->', j)) return j + 2;
      for (let k = html.indexOf('--', j); k >= 0; k = html.indexOf('--', k + 1)) {
        if (html.charCodeAt(k + 2) === 62) return k + 3;
        if (html.charCodeAt(k + 2) === 33 && html.charCodeAt(k + 3) === 62) return k + 4;
      }
      return n;
    }
    const node = current();
    if (html.startsWith('[CDATA[', j) && node.ns !== HTML) {
      const close = html.indexOf(']]>', j + 7);
      text(j, close < 0 ? n : close);
      return close < 0 ? n : close + 3;
    }
    const close = html.indexOf('>', j);
    return close < 0 ? n : close + 1;
  }

  const stopped = i < n && stop();
  if (work > workLimit && !over) over = 'steps';
  return { elements, attributes, mostAttributes, depth, steps: work, over, stopped };
}
