// Which back-end commands each window role's code can call, read from the front end's sources
// with the TypeScript checker. From the entry module's top level, the walk follows every
// identifier, property, JSX tag and dynamic import that resolves to a declaration of the front
// end, and folds conditions on the window role (`role === 'bar'`, `switch (role)`), so a branch
// for another window counts for nobody. A call reaches the back end when its callee is `.invoke`
// or a function that hands one of its parameters on to such a call; the command is that
// argument, which must be a string literal (or the forwarding parameter itself).
import ts from 'typescript';

export type Role = 'bar' | 'overlay' | 'settings' | 'notifications';

export interface CallSite {
  command: string;
  site: string;
}

export interface CommandUse {
  // Per role: each command with the first place that calls it.
  byRole: Record<Role, Map<string, string>>;
  // Calls that reach the back end with a command the analysis cannot name.
  unresolved: string[];
  // Calls with a literal command that no role reaches (dead code, or a path the walk misses).
  unreached: CallSite[];
}

const ROOT = '/shell/';
// The transport and the browser preview answer commands; they are not window code.
const TRANSPORT = [/^\/shell\/src\/preview\//, /^\/shell\/src\/ipc\/(index|backend|bridge)\.ts$/];

/** Builds a program from source texts keyed by their path below the shell folder ("src/main.tsx"). */
export function programOf(sources: Record<string, string>, entry = 'src/main.tsx'): ts.Program {
  const files = new Map(Object.entries(sources).map(([k, v]) => [ROOT + k, v]));
  const options: ts.CompilerOptions = {
    noLib: true,
    types: [],
    jsx: ts.JsxEmit.ReactJSX,
    module: ts.ModuleKind.ESNext,
    moduleResolution: ts.ModuleResolutionKind.Bundler,
    target: ts.ScriptTarget.ES2022,
    allowImportingTsExtensions: true,
    noEmit: true,
  };
  const host: ts.CompilerHost = {
    getSourceFile: (name, language) => {
      const text = files.get(name);
      return text === undefined ? undefined : ts.createSourceFile(name, text, language, true);
    },
    getDefaultLibFileName: () => '/lib.d.ts',
    writeFile: () => {},
    getCurrentDirectory: () => ROOT,
    getCanonicalFileName: (f) => f,
    useCaseSensitiveFileNames: () => true,
    getNewLine: () => '\n',
    fileExists: (f) => files.has(f),
    readFile: (f) => files.get(f),
    directoryExists: (d) => [...files.keys()].some((k) => k.startsWith(d.endsWith('/') ? d : `${d}/`)),
    getDirectories: () => [],
  };
  return ts.createProgram([ROOT + entry], options, host);
}

const isFunctionLike = (n: ts.Node): n is ts.FunctionLikeDeclaration =>
  ts.isFunctionDeclaration(n) ||
  ts.isFunctionExpression(n) ||
  ts.isArrowFunction(n) ||
  ts.isMethodDeclaration(n) ||
  ts.isConstructorDeclaration(n) ||
  ts.isGetAccessorDeclaration(n) ||
  ts.isSetAccessorDeclaration(n);

const nameOf = (d: ts.Declaration) => {
  const name = ts.getNameOfDeclaration(d);
  const text = name && ts.isIdentifier(name) ? name.text : ts.isArrowFunction(d) || ts.isFunctionExpression(d) ? '(function)' : ts.SyntaxKind[d.kind];
  return `${text}@${d.getSourceFile().fileName.replace(/^.*\//, '')}`;
};

const endsFlow = (s: ts.Statement | undefined): boolean =>
  !!s &&
  (ts.isBlock(s)
    ? endsFlow(s.statements.at(-1))
    : ts.isReturnStatement(s) || ts.isBreakStatement(s) || ts.isThrowStatement(s) || ts.isContinueStatement(s));

export function analyseCommandUse(program: ts.Program, roles: readonly Role[]): CommandUse {
  const checker = program.getTypeChecker();
  const entry = program.getRootFileNames()[0];
  const own = (n: ts.Node) => n.getSourceFile().fileName.startsWith(`${ROOT}src/`);
  const walkable = (n: ts.Node) => own(n) && !TRANSPORT.some((re) => re.test(n.getSourceFile().fileName));
  const siteOf = (n: ts.Node) => {
    const sf = n.getSourceFile();
    return `${sf.fileName.slice(ROOT.length)}:${sf.getLineAndCharacterOfPosition(n.getStart()).line + 1}`;
  };

  const declarationOf = (node: ts.Node): ts.Declaration | undefined => {
    let symbol = checker.getSymbolAtLocation(node);
    if (symbol && symbol.flags & ts.SymbolFlags.Alias) symbol = checker.getAliasedSymbol(symbol);
    const decl = symbol?.valueDeclaration ?? symbol?.declarations?.[0];
    return decl && own(decl) ? decl : undefined;
  };
  // The function a callee names: itself, or the function a variable or property holds.
  const functionOf = (decl: ts.Declaration | undefined): ts.FunctionLikeDeclaration | undefined => {
    if (!decl) return undefined;
    if (isFunctionLike(decl)) return decl;
    if ((ts.isVariableDeclaration(decl) || ts.isPropertyAssignment(decl)) && decl.initializer && isFunctionLike(decl.initializer))
      return decl.initializer;
    return undefined;
  };

  // Functions that hand a parameter on to the back end, with that parameter's index.
  const forwarders = new Map<ts.FunctionLikeDeclaration, number>();
  const calls: ts.CallExpression[] = [];
  for (const sf of program.getSourceFiles()) {
    if (!own(sf)) continue;
    const visit = (n: ts.Node) => {
      if (ts.isCallExpression(n)) calls.push(n);
      ts.forEachChild(n, visit);
    };
    visit(sf);
  }
  const isSink = (call: ts.CallExpression) =>
    ts.isPropertyAccessExpression(call.expression) && call.expression.name.text === 'invoke';
  const commandIndex = (call: ts.CallExpression): number | undefined => {
    if (isSink(call)) return 0;
    const fn = functionOf(declarationOf(ts.isPropertyAccessExpression(call.expression) ? call.expression.name : call.expression));
    return fn ? forwarders.get(fn) : undefined;
  };
  const forwardedParameter = (arg: ts.Expression | undefined): [ts.FunctionLikeDeclaration, number] | undefined => {
    if (!arg || !ts.isIdentifier(arg)) return undefined;
    const decl = declarationOf(arg);
    if (!decl || !ts.isParameter(decl) || !isFunctionLike(decl.parent)) return undefined;
    return [decl.parent, decl.parent.parameters.indexOf(decl)];
  };
  for (let changed = true; changed; ) {
    changed = false;
    for (const call of calls) {
      const index = commandIndex(call);
      if (index === undefined) continue;
      const forwarded = forwardedParameter(call.arguments[index]);
      if (forwarded && !forwarders.has(forwarded[0])) {
        forwarders.set(forwarded[0], forwarded[1]);
        changed = true;
      }
    }
  }

  const unresolved = new Set<string>();
  const reachedCalls = new Set<ts.CallExpression>();
  const byRole = {} as Record<Role, Map<string, string>>;

  for (const role of roles) {
    const found = new Map<string, string>();
    byRole[role] = found;
    const seen = new Set<ts.Node>();
    // The declarations being walked, outermost first: the way to a call, for the messages.
    const trail: string[] = [];
    const loaded = new Set<ts.SourceFile>();

    // true or false when the condition only depends on the role, else undefined.
    const roleValue = (e: ts.Expression): boolean | undefined => {
      if (ts.isParenthesizedExpression(e)) return roleValue(e.expression);
      if (ts.isPrefixUnaryExpression(e) && e.operator === ts.SyntaxKind.ExclamationToken) {
        const v = roleValue(e.operand);
        return v === undefined ? undefined : !v;
      }
      if (ts.isBinaryExpression(e)) {
        const op = e.operatorToken.kind;
        if (op === ts.SyntaxKind.AmpersandAmpersandToken || op === ts.SyntaxKind.BarBarToken) {
          const l = roleValue(e.left);
          const r = roleValue(e.right);
          if (op === ts.SyntaxKind.AmpersandAmpersandToken) return l === false || r === false ? false : l && r ? true : undefined;
          return l === true || r === true ? true : l === false && r === false ? false : undefined;
        }
        const equal = op === ts.SyntaxKind.EqualsEqualsEqualsToken || op === ts.SyntaxKind.EqualsEqualsToken;
        const unequal = op === ts.SyntaxKind.ExclamationEqualsEqualsToken || op === ts.SyntaxKind.ExclamationEqualsToken;
        if (!equal && !unequal) return undefined;
        const [id, lit] = ts.isIdentifier(e.left) ? [e.left, e.right] : [e.right, e.left];
        if (!ts.isIdentifier(id) || id.text !== 'role' || !ts.isStringLiteralLike(lit)) return undefined;
        return (lit.text === role) === equal;
      }
      return undefined;
    };

    const record = (call: ts.CallExpression) => {
      const index = commandIndex(call);
      if (index === undefined) return;
      reachedCalls.add(call);
      const arg = call.arguments[index];
      if (arg && ts.isStringLiteralLike(arg)) {
        if (!found.has(arg.text)) found.set(arg.text, `${siteOf(call)} via ${trail.slice(-4).join(' < ')}`);
      } else if (!forwardedParameter(arg)) {
        unresolved.add(`${siteOf(call)}: ${call.getText().slice(0, 80)}`);
      }
    };

    const loadModule = (sf: ts.SourceFile | undefined) => {
      if (!sf || loaded.has(sf) || !own(sf)) return;
      loaded.add(sf);
      for (const st of sf.statements) {
        if ((ts.isImportDeclaration(st) || ts.isExportDeclaration(st)) && st.moduleSpecifier) {
          const typeOnly = ts.isImportDeclaration(st) ? st.importClause?.isTypeOnly : st.isTypeOnly;
          if (!typeOnly) loadModule(moduleOf(st.moduleSpecifier));
        }
      }
      if (!walkable(sf)) return;
      // A module-level value is walked where it is used; what runs as the module loads is its
      // statements, and an initializer that is itself a call to the back end.
      for (const st of sf.statements) {
        if (ts.isVariableStatement(st)) {
          for (const d of st.declarationList.declarations) if (d.initializer && ts.isCallExpression(d.initializer)) record(d.initializer);
        } else if (ts.isExpressionStatement(st) || ts.isIfStatement(st) || ts.isBlock(st)) {
          walk(st);
        }
      }
    };
    const moduleOf = (specifier: ts.Expression): ts.SourceFile | undefined => {
      const decl = checker.getSymbolAtLocation(specifier)?.valueDeclaration;
      return decl && ts.isSourceFile(decl) ? decl : undefined;
    };
    const walkDeclaration = (decl: ts.Declaration | undefined) => {
      if (!decl || seen.has(decl) || !walkable(decl)) return;
      seen.add(decl);
      trail.push(nameOf(decl));
      try {
        walkBody(decl);
      } finally {
        trail.pop();
      }
    };
    const walkBody = (decl: ts.Declaration) => {
      if (isFunctionLike(decl)) {
        if (decl.body) walk(decl.body);
      } else if (
        (ts.isVariableDeclaration(decl) || ts.isPropertyAssignment(decl) || ts.isPropertyDeclaration(decl)) &&
        decl.initializer
      ) {
        walk(decl.initializer);
      } else if (ts.isShorthandPropertyAssignment(decl)) {
        const value = checker.getShorthandAssignmentValueSymbol(decl)?.valueDeclaration;
        walkDeclaration(value);
      } else if (ts.isClassDeclaration(decl) || ts.isClassExpression(decl)) {
        for (const m of decl.members) {
          if (ts.isConstructorDeclaration(m)) walkDeclaration(m);
          else if (ts.isPropertyDeclaration(m) && m.initializer) walk(m.initializer);
        }
      }
    };

    const walkClauses = (clauses: readonly ts.CaseOrDefaultClause[]) => {
      let at = clauses.findIndex((c) => ts.isCaseClause(c) && ts.isStringLiteralLike(c.expression) && c.expression.text === role);
      if (at < 0) at = clauses.findIndex((c) => ts.isDefaultClause(c));
      for (; at >= 0 && at < clauses.length; at++) {
        clauses[at].statements.forEach(walk);
        if (endsFlow(clauses[at].statements.at(-1))) break;
      }
    };

    // A function handed on rather than called may be called with any argument left out.
    const reference = (name: ts.MemberName, whole: ts.Expression) => {
      const decl = declarationOf(name);
      walkDeclaration(decl);
      const called = (ts.isCallExpression(whole.parent) || ts.isNewExpression(whole.parent)) && whole.parent.expression === whole;
      const fn = called ? undefined : functionOf(decl);
      fn?.parameters.forEach((p) => p.initializer && walk(p.initializer));
    };

    const walk = (n: ts.Node): void => {
      if (ts.isTypeNode(n) || ts.isInterfaceDeclaration(n) || ts.isTypeAliasDeclaration(n) || ts.isImportDeclaration(n)) return;
      if (ts.isIfStatement(n) || ts.isConditionalExpression(n)) {
        const condition = ts.isIfStatement(n) ? n.expression : n.condition;
        const yes = ts.isIfStatement(n) ? n.thenStatement : n.whenTrue;
        const no = ts.isIfStatement(n) ? n.elseStatement : n.whenFalse;
        walk(condition);
        const v = roleValue(condition);
        if (v !== false) walk(yes);
        if (v !== true && no) walk(no);
        return;
      }
      if (ts.isBinaryExpression(n)) {
        const op = n.operatorToken.kind;
        if (op === ts.SyntaxKind.AmpersandAmpersandToken || op === ts.SyntaxKind.BarBarToken) {
          walk(n.left);
          const v = roleValue(n.left);
          if (!(op === ts.SyntaxKind.AmpersandAmpersandToken ? v === false : v === true)) walk(n.right);
          return;
        }
      }
      if (ts.isSwitchStatement(n) && ts.isIdentifier(n.expression) && n.expression.text === 'role') {
        walkClauses(n.caseBlock.clauses);
        return;
      }
      if (ts.isCallExpression(n) || ts.isNewExpression(n)) {
        // A default parameter counts where a call leaves its argument out.
        const callee = declarationOf(ts.isPropertyAccessExpression(n.expression) ? n.expression.name : n.expression);
        const fn = callee && (ts.isClassDeclaration(callee) ? callee.members.find(ts.isConstructorDeclaration) : functionOf(callee));
        fn?.parameters.forEach((p, i) => p.initializer && i >= (n.arguments?.length ?? 0) && walk(p.initializer));
      }
      if (ts.isCallExpression(n)) {
        record(n);
        const module = n.expression.kind === ts.SyntaxKind.ImportKeyword && n.arguments[0] ? checker.getSymbolAtLocation(n.arguments[0]) : undefined;
        if (module) {
          loadModule(moduleOf(n.arguments[0]));
          walkDeclaration(checker.getExportsOfModule(module).find((s) => s.name === 'default')?.valueDeclaration);
        }
      }
      if (ts.isIdentifier(n)) {
        reference(n, n);
        return;
      }
      if (ts.isPropertyAccessExpression(n)) {
        walk(n.expression);
        reference(n.name, n);
        return;
      }
      ts.forEachChild(n, walk);
    };

    const main = program.getSourceFile(entry);
    loadModule(main);
  }

  const unreached: CallSite[] = [];
  for (const call of calls) {
    const index = commandIndex(call);
    const arg = index === undefined ? undefined : call.arguments[index];
    // A wrapper may wait for the view that will call it; code outside the wrappers may not.
    if (!arg || !ts.isStringLiteralLike(arg) || !walkable(call) || reachedCalls.has(call)) continue;
    if (call.getSourceFile().fileName.startsWith(`${ROOT}src/ipc/`)) continue;
    unreached.push({ command: arg.text, site: siteOf(call) });
  }
  return { byRole, unresolved: [...unresolved].sort(), unreached };
}
