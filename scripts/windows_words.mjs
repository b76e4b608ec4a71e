// Finds the text literals of the production code that name a Windows facility: every text a
// user, a plugin author or an agent reads (log lines, errors, window and locale texts, tool
// descriptions) says what the program does on Linux. Comments, identifiers, keys and tests are
// not read. Usage: node scripts/windows_words.mjs [source root]; exits 1 and lists each find.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = process.argv[2] ?? join(fileURLToPath(import.meta.url), '..', '..');
const ts = createRequire(join(root, 'shell', 'package.json'))('typescript');

// Case matters: "windows" and "registry" are this program's own words.
const WORDS = [
  /\bWindows\b/, /WebView2/, /\bEvergreen\b/, /\bWin32\b/, /\bWinRT\b/, /\bExplorer\b/, /Start Menu/, /AppBar/,
  /ShellExecute/, /\bHRESULT\b/, /\bRegistry\b/, /\bRun key\b/, /\bCOM\b/, /Core Audio/, /\bSMTC\b/,
  /Microsoft/, /\bEdge\b/, /\bHWND\b/, /\bDWM\b/, /\bGDI\b/, /\bUWP\b/, /\bMSIX\b/,
  /PowerShell/, /\.exe\b/, /%APPDATA%|\bAppData\b/, /\bWASAPI\b/, /\bMMDevice/, /\bDirectX\b|\bD3D|\bDXGI\b/,
  /\bSmartScreen\b/, /\bantivirus\b/i, /\banti-cheat\b/i, /\bABM_[A-Z]+/, /\bWM_[A-Z]+/,
  /\bSetWindowPos\b/, /\bSetWinEventHook\b/, /\bShell_NotifyIcon/, /\bIShellLink/, /\bUIAutomation\b/,
  /\bWinHTTP\b/, /\bDPAPI\b/, /\bKnown ?Folder/,
];

const SKIP_DIRS = new Set(['tests', 'test', 'bench', 'fuzz', 'e2e', 'node_modules', 'dist', 'testdata',
  '__pycache__', 'fixtures']);
const isTestFile = (name) => /(_test|_tests|\.test|\.spec|_bench|_fuzz)\.[a-z]+$/.test(name) || /^test_/.test(name);

function* files(dir) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    const st = statSync(path);
    if (st.isDirectory()) {
      if (!SKIP_DIRS.has(name)) yield* files(path);
    } else if (st.isFile() && !isTestFile(name)) {
      yield path;
    }
  }
}

// C++: string literals (raw ones too) outside comments, with the line each starts on.
function cppLiterals(src) {
  const out = [];
  let i = 0;
  let line = 1;
  const n = src.length;
  while (i < n) {
    const c = src[i];
    if (c === '\n') { line++; i++; continue; }
    if (c === '/' && src[i + 1] === '/') { while (i < n && src[i] !== '\n') i++; continue; }
    if (c === '/' && src[i + 1] === '*') {
      const end = src.indexOf('*/', i + 2);
      const stop = end < 0 ? n : end + 2;
      for (let k = i; k < stop; k++) if (src[k] === '\n') line++;
      i = stop;
      continue;
    }
    if (c === 'R' && src[i + 1] === '"' && !/[A-Za-z0-9_]/.test(src[i - 1] ?? '')) {
      const open = src.indexOf('(', i + 2);
      const delim = src.slice(i + 2, open);
      const close = src.indexOf(`)${delim}"`, open);
      const text = src.slice(open + 1, close);
      out.push({ line, text });
      for (const ch of src.slice(i, close)) if (ch === '\n') line++;
      i = close + delim.length + 2;
      continue;
    }
    if (c === '"') {
      let j = i + 1;
      let text = '';
      while (j < n && src[j] !== '"') {
        if (src[j] === '\\') { text += src[j + 1]; j += 2; continue; }
        if (src[j] === '\n') break;
        text += src[j++];
      }
      out.push({ line, text });
      i = j + 1;
      continue;
    }
    if (c === "'") {
      // A character literal, or a digit separator (1'000), which has no closing quote near.
      const m = /^'(\\.[^']*|[^'\\\n])'/.exec(src.slice(i, i + 12));
      i += m && !/[0-9]/.test(src[i - 1] ?? '') ? m[0].length : 1;
      continue;
    }
    i++;
  }
  return out;
}

// TypeScript: string and template literals and JSX text.
function tsLiterals(path, src) {
  const sf = ts.createSourceFile(path, src, ts.ScriptTarget.Latest, true,
    path.endsWith('x') ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const out = [];
  const visit = (node) => {
    if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node) || ts.isTemplateHead(node)
      || ts.isTemplateMiddle(node) || ts.isTemplateTail(node) || ts.isJsxText(node)) {
      // An import's module name is a path, not a text.
      if (!(ts.isImportDeclaration(node.parent) || ts.isExportDeclaration(node.parent))) {
        out.push({ line: sf.getLineAndCharacterOfPosition(node.getStart(sf)).line + 1, text: node.text });
      }
    }
    ts.forEachChild(node, visit);
  };
  visit(sf);
  return out;
}

// Python: string literals (docstrings too: plugin authors read them) outside comments.
function pyLiterals(src) {
  const out = [];
  const re = /#[^\n]*|[rbfuRBFU]{0,2}("""[\s\S]*?"""|'''[\s\S]*?'''|"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*')/g;
  let m;
  while ((m = re.exec(src)) !== null) {
    if (m[0].startsWith('#')) continue;
    const line = src.slice(0, m.index).split('\n').length;
    out.push({ line, text: m[1].replace(/^("""|'''|"|')|("""|'''|"|')$/g, '') });
  }
  return out;
}

// JSON: every string value (keys are names and stay).
function jsonLiterals(src) {
  const out = [];
  const walk = (v) => {
    if (typeof v === 'string') out.push({ line: 0, text: v });
    else if (Array.isArray(v)) v.forEach(walk);
    else if (v && typeof v === 'object') Object.values(v).forEach(walk);
  };
  walk(JSON.parse(src));
  return out;
}

// The Google Fonts catalogue is the provider's own list of family names.
const SKIP_FILES = new Set(['core/fonts/data/google-fonts-catalog.json']);
// Literals that are data, not texts: each names a file, a device name or an operating system.
const DATA = new Set([
  'core/plugins/runtime/python_runtime.cpp|python.exe',  // the managed runtime's layout on one OS
  'core/store/archive_proof.cpp|COM',  // a reserved device name no archive entry may take
  'resources/locales/en.json|Windows',  // the operating systems a store plugin lists
  'resources/locales/de.json|Windows',
]);

const areas = ['core', 'app', 'shell/src', 'resources', 'tools/plivor-dev'];
const finds = [];
for (const area of areas) {
  for (const path of files(join(root, area))) {
    const rel = relative(root, path);
    if (SKIP_FILES.has(rel)) continue;
    const src = readFileSync(path, 'utf8');
    let literals;
    if (/\.(cpp|hpp|h|cc)$/.test(path)) literals = cppLiterals(src);
    else if (/\.tsx?$/.test(path)) literals = tsLiterals(path, src);
    else if (path.endsWith('.py')) literals = pyLiterals(src);
    else if (path.endsWith('.json')) literals = jsonLiterals(src);
    else if (/\.(txt|md|html)$/.test(path) && !path.endsWith('CMakeLists.txt')) literals = src.split('\n').map((text, k) => ({ line: k + 1, text }));
    else continue;
    for (const { line, text } of literals) {
      const word = WORDS.find((w) => w.test(text));
      if (word && !DATA.has(`${rel}|${text}`)) finds.push(`${rel}:${line}: ${JSON.stringify(text.length > 160 ? `${text.slice(0, 157)}...` : text)}`);
    }
  }
}

for (const f of finds) console.log(f);
console.log(`windows-words: ${finds.length} text(s) name a Windows facility`);
process.exit(finds.length === 0 ? 0 : 1);
