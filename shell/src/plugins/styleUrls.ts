// The URLs a piece of plugin CSS would make the engine load. The text is tokenised the way the
// engine's CSS tokenizer does it (escapes, comments, quoted and unquoted url(), bad urls), so
// `u\72l(`, `URL(`, a comment inside and nested image-set() are all found; a scan that found
// fewer URLs than the engine would be a way around the URL rules.

/** What to do with one URL: the URL to write instead (the same text keeps it), or null to refuse. */
export type StyleUrlCheck = (url: string) => string | null;

export interface StyleUrlResult {
  /** The text to keep: unchanged when nothing was refused or rewritten, null when nothing is left. */
  text: string | null;
  /** The values refused, in order. */
  refused: string[];
}

// Functions whose string arguments are URLs, with vendor prefixes stripped.
const URL_FUNCTIONS = new Set(['url', 'src']);
const IMAGE_FUNCTIONS = new Set(['image-set', 'image', 'cross-fade']);
// Substitutions inside a URL-taking function could bring in a URL this scan never saw.
const SUBSTITUTIONS = new Set(['var', 'env', 'attr']);

const NEWLINE = 0x0a;
const isDigit = (c: number) => c >= 0x30 && c <= 0x39;
const isHex = (c: number) => isDigit(c) || (c >= 0x41 && c <= 0x46) || (c >= 0x61 && c <= 0x66);
const isNameStart = (c: number) => (c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a) || c === 0x5f || c >= 0x80;
const isName = (c: number) => isNameStart(c) || isDigit(c) || c === 0x2d;
const isSpace = (c: number) => c === 0x20 || c === 0x09 || c === NEWLINE;
const isNonPrintable = (c: number) => c <= 0x08 || c === 0x0b || (c >= 0x0e && c <= 0x1f) || c === 0x7f;
const asciiLower = (s: string) => s.replace(/[A-Z]/g, (c) => String.fromCharCode(c.charCodeAt(0) + 32));
const bare = (name: string) => asciiLower(name).replace(/^-[a-z]+-/, '');

// The engine reads CR, CR LF and FF as LF and NUL as U+FFFD before it tokenises.
// eslint-disable-next-line no-control-regex
const preprocess = (text: string) => text.replace(/\r\n?|\f/g, '\n').replace(/\u0000/g, '\uFFFD');

interface Candidate {
  start: number;
  end: number;
  value: string;
  quoted: boolean; // a string token; otherwise a whole unquoted url(...) token
}

interface Frame {
  closer: number;
  // Whether a string here is a URL: the innermost function that is not a substitution decides.
  urlStrings: boolean;
  // Whether a URL-taking function encloses this point.
  inUrlFunction: boolean;
}

class Scanner {
  i = 0;
  constructor(readonly t: string) {}

  code(at = this.i): number {
    return at < this.t.length ? this.t.charCodeAt(at) : -1;
  }

  validEscape(at = this.i): boolean {
    return this.code(at) === 0x5c && this.code(at + 1) !== NEWLINE;
  }

  // After the backslash.
  escape(): string {
    const c = this.code();
    if (c < 0) return '\uFFFD';
    if (isHex(c)) {
      let hex = '';
      while (hex.length < 6 && isHex(this.code())) hex += this.t[this.i++];
      if (isSpace(this.code())) this.i++;
      const cp = parseInt(hex, 16);
      return cp === 0 || (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff ? '\uFFFD' : String.fromCodePoint(cp);
    }
    const cp = this.t.codePointAt(this.i)!;
    this.i += cp > 0xffff ? 2 : 1;
    return String.fromCodePoint(cp);
  }

  name(): string {
    let out = '';
    for (;;) {
      const c = this.code();
      if (c >= 0 && isName(c)) out += this.t[this.i++];
      else if (this.validEscape()) {
        this.i++;
        out += this.escape();
      } else return out;
    }
  }

  // From the opening quote; `bad` when a newline ended it.
  string(): { value: string; bad: boolean } {
    const quote = this.code();
    this.i++;
    let value = '';
    for (;;) {
      const c = this.code();
      if (c < 0) return { value, bad: false };
      if (c === quote) {
        this.i++;
        return { value, bad: false };
      }
      if (c === NEWLINE) return { value, bad: true };
      if (c === 0x5c) {
        this.i++;
        const next = this.code();
        if (next < 0) continue;
        if (next === NEWLINE) this.i++;
        else value += this.escape();
        continue;
      }
      value += this.t[this.i++];
    }
  }

  // After `url(` and its white space, with no quote next; null for a bad url.
  unquotedUrl(): string | null {
    let value = '';
    for (;;) {
      const c = this.code();
      if (c < 0) return value;
      if (c === 0x29) {
        this.i++;
        return value;
      }
      if (isSpace(c)) {
        while (isSpace(this.code())) this.i++;
        const after = this.code();
        if (after === 0x29) this.i++;
        if (after === 0x29 || after < 0) return value;
        return this.badUrl();
      }
      if (c === 0x22 || c === 0x27 || c === 0x28 || isNonPrintable(c)) return this.badUrl();
      if (c === 0x5c) {
        if (!this.validEscape()) return this.badUrl();
        this.i++;
        value += this.escape();
        continue;
      }
      value += this.t[this.i++];
    }
  }

  badUrl(): null {
    for (;;) {
      const c = this.code();
      if (c < 0) return null;
      if (c === 0x29) {
        this.i++;
        return null;
      }
      if (this.validEscape()) {
        this.i++;
        this.escape();
      } else this.i++;
    }
  }
}

interface Declaration {
  start: number;
  end: number;
  candidates: Candidate[];
  refusedOutright: string[]; // bad urls and substitutions inside URL-taking functions
}

function scanDeclarations(t: string): Declaration[] {
  const s = new Scanner(t);
  const out: Declaration[] = [];
  let current: Declaration = { start: 0, end: t.length, candidates: [], refusedOutright: [] };
  // Each frame carries what it inherits, so a token costs the same at any depth.
  const stack: Frame[] = [];
  const top = (): Frame => stack[stack.length - 1] ?? { closer: 0, urlStrings: false, inUrlFunction: false };
  const urlContext = () => top().urlStrings;
  const insideUrlFunction = () => top().inUrlFunction;
  const open = (closer: number, fn: string | null) => {
    const outer = top();
    const takesUrls = fn !== null && (URL_FUNCTIONS.has(fn) || IMAGE_FUNCTIONS.has(fn));
    const transparent = fn === null || SUBSTITUTIONS.has(fn);
    stack.push({ closer, urlStrings: transparent ? outer.urlStrings : takesUrls, inUrlFunction: outer.inUrlFunction || takesUrls });
  };

  while (s.i < t.length) {
    const start = s.i;
    const c = s.code();
    if (c === 0x2f && s.code(s.i + 1) === 0x2a) {
      const close = t.indexOf('*/', s.i + 2);
      s.i = close < 0 ? t.length : close + 2;
    } else if (c === 0x22 || c === 0x27) {
      const { value, bad } = s.string();
      if (!bad && urlContext()) current.candidates.push({ start, end: s.i, value, quoted: true });
    } else if (t.startsWith('<!--', s.i)) {
      s.i += 4;
    } else if ((c === 0x23 || c === 0x40) && (isName(s.code(s.i + 1)) || s.validEscape(s.i + 1))) {
      s.i++;
      s.name(); // a hash or an at-keyword: never a function
    } else if (isName(c) || s.validEscape()) {
      const name = s.name();
      if (s.code() !== 0x28) continue;
      s.i++;
      const fn = bare(name);
      if (asciiLower(name) === 'url') {
        while (isSpace(s.code())) s.i++;
        const q = s.code();
        if (q !== 0x22 && q !== 0x27) {
          const value = s.unquotedUrl();
          if (value === null) current.refusedOutright.push(t.slice(start, s.i));
          else current.candidates.push({ start, end: s.i, value, quoted: false });
          continue;
        }
      }
      if (SUBSTITUTIONS.has(fn) && insideUrlFunction()) current.refusedOutright.push(t.slice(start, s.i));
      open(0x29, fn);
    } else if (c === 0x28 || c === 0x5b || c === 0x7b) {
      s.i++;
      open(c === 0x28 ? 0x29 : c + 2, null);
    } else if (c === 0x29 || c === 0x5d || c === 0x7d) {
      s.i++;
      // A closer of another kind is an ordinary token inside the block.
      if (stack.length > 0 && stack[stack.length - 1].closer === c) stack.pop();
    } else if (c === 0x3b && stack.length === 0) {
      s.i++;
      current.end = start;
      out.push(current);
      current = { start: s.i, end: t.length, candidates: [], refusedOutright: [] };
    } else {
      s.i++;
    }
  }
  out.push(current);
  return out;
}

const cssString = (value: string) => `"${value.replace(/["\\\n]/g, (c) => (c === '\n' ? '\\a ' : `\\${c}`))}"`;

/**
 * Checks every URL in a list of declarations (a style attribute); a declaration holding a refused
 * URL is removed whole, the others are kept as written, URLs rewritten by the check replaced.
 */
export function filterStyleUrls(text: string, check: StyleUrlCheck): StyleUrlResult {
  // Without a parenthesis there is no url() and no function: nothing can load.
  if (!text.includes('(')) return { text, refused: [] };
  const t = preprocess(text);
  const refused: string[] = [];
  const kept: string[] = [];
  let changed = t !== text;
  for (const d of scanDeclarations(t)) {
    const bad = [...d.refusedOutright];
    const replacements: Array<{ c: Candidate; url: string }> = [];
    for (const c of d.candidates) {
      const url = check(c.value);
      if (url === null) bad.push(c.value);
      else if (url !== c.value) replacements.push({ c, url });
    }
    if (bad.length > 0) {
      refused.push(...bad);
      changed = true;
      continue;
    }
    // Built in one pass: many rewritten URLs must not cost a copy of the text each.
    const parts: string[] = [];
    let at = d.start;
    for (const { c, url } of replacements) {
      parts.push(t.slice(at, c.start), c.quoted ? cssString(url) : `url(${cssString(url)})`);
      at = c.end;
      changed = true;
    }
    parts.push(t.slice(at, d.end));
    kept.push(parts.join(''));
  }
  if (!changed) return { text, refused };
  const joined = kept.join(';');
  return { text: joined.trim() === '' ? null : joined, refused };
}

/** As filterStyleUrls for one value (a presentation attribute): a refused URL refuses it all. */
export function filterValueUrls(text: string, check: StyleUrlCheck): StyleUrlResult {
  if (!text.includes('(')) return { text, refused: [] };
  const t = preprocess(text);
  const s = filterStyleUrls(t, check);
  if (s.refused.length > 0) return { text: null, refused: s.refused };
  // A `;` splits nothing in a single value: keep it as written unless a URL was rewritten.
  return s.text === t ? { text, refused: [] } : s;
}
