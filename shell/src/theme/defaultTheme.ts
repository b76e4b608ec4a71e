import defaultDocument from '../../../resources/themes/default.json';
import paperDocument from '../../../resources/themes/paper.json';
import terminalDocument from '../../../resources/themes/terminal.json';
import topbarDocument from '../../../resources/themes/topbar.json';

export type TokenMap = Record<string, string>;

export interface ThemeDocument {
  [name: string]: unknown;
}

export interface SplitTheme {
  tokens: TokenMap;
  settings: Record<string, unknown>;
}

/** The compiled-in theme `default`, shared file for file with the back end. */
export const defaultTheme: ThemeDocument = defaultDocument as ThemeDocument;

export const bundledThemeDocuments: Record<string, ThemeDocument> = {
  default: defaultTheme,
  paper: paperDocument as ThemeDocument,
  terminal: terminalDocument as ThemeDocument,
  topbar: topbarDocument as ThemeDocument,
};

export function splitThemeDocument(document: ThemeDocument): SplitTheme {
  const tokens: TokenMap = {};
  for (const [name, value] of Object.entries(document)) {
    if (name.startsWith('--') && typeof value === 'string') tokens[name] = value;
  }
  const s = document.settings;
  const settings = s !== null && typeof s === 'object' && !Array.isArray(s) ? (s as Record<string, unknown>) : {};
  return { tokens, settings };
}
