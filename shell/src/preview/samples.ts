import type { StoreEntry } from '../ipc/payloads';

export const SYSTEM_FONTS = [
  { family: 'system-ui', category: 'sans-serif', monospaced: false },
  { family: 'sans-serif', category: 'sans-serif', monospaced: false },
  { family: 'serif', category: 'serif', monospaced: false },
  { family: 'ui-monospace', category: 'monospace', monospaced: true },
  { family: 'monospace', category: 'monospace', monospaced: true },
  { family: 'Cantarell', category: 'sans-serif', monospaced: false },
  { family: 'DejaVu Sans', category: 'sans-serif', monospaced: false },
  { family: 'DejaVu Sans Mono', category: 'monospace', monospaced: true },
  { family: 'Liberation Sans', category: 'sans-serif', monospaced: false },
  { family: 'Liberation Mono', category: 'monospace', monospaced: true },
];

export const GOOGLE_FONTS = [
  { id: 'noto-sans', family: 'Noto Sans', category: 'sans-serif', monospaced: false },
  { id: 'roboto-flex', family: 'Roboto Flex', category: 'sans-serif', monospaced: false },
  { id: 'source-serif-4', family: 'Source Serif 4', category: 'serif', monospaced: false },
  { id: 'jetbrains-mono', family: 'JetBrains Mono', category: 'monospace', monospaced: true },
  { id: 'space-mono', family: 'Space Mono', category: 'monospace', monospaced: true },
  { id: 'ibm-plex-mono', family: 'IBM Plex Mono', category: 'monospace', monospaced: true },
  { id: 'fraunces', family: 'Fraunces', category: 'display', monospaced: false },
  { id: 'caveat', family: 'Caveat', category: 'handwriting', monospaced: false },
];

export const SAMPLE_APPS = [
  'Files', 'Browser', 'Terminal', 'Editor', 'Music', 'Mail', 'Photos', 'Chat', 'Calendar', 'Notes', 'Camera', 'Maps', 'Games', 'Meet',
].map((name) => ({ desktopId: `${name.toLowerCase()}.desktop`, name, comment: `Sample ${name} application` }));

export interface SampleEntry {
  entry: StoreEntry;
  readme: string | null;
  readmeHtml: string | null;
  releases: Array<{ version: string; tag: string; commit: string; publishedAt: string }>;
  accent: string;
}

const commit = (seed: string) => seed.repeat(40).slice(0, 40);

function entry(fields: StoreEntry, extra: Partial<SampleEntry> = {}): SampleEntry {
  const incompatible: string[] = fields.incompatible ?? [];
  return {
    entry: {
      description: `Sample listing ${fields.id}.`,
      keywords: [],
      icon: null,
      screenshots: [],
      author: { login: 'sample-author', url: 'https://example.invalid/sample-author' },
      repo: {
        url: `https://example.invalid/sample-author/${fields.id}`,
        nameWithOwner: `sample-author/${fields.id}`,
        license: 'MIT',
        stars: 12,
        archived: false,
        pushedAt: '2026-08-20T10:00:00Z',
      },
      path: null,
      ref: 'main',
      updatedAt: '2026-08-25T10:00:00Z',
      installed: null,
      update: null,
      blocked: null,
      ...fields,
      incompatible,
      installable: incompatible.length === 0,
    },
    readme: extra.readme ?? null,
    readmeHtml: extra.readmeHtml ?? null,
    releases: extra.releases ?? [],
    accent: extra.accent ?? '#4db6ac',
  };
}

export function storeSample() {
  const gh = commit('a1');
  const entries: SampleEntry[] = [
    entry(
      {
        kind: 'plugin', id: 'github-notifications', name: 'GitHub Notifications', version: '1.3.0', runtime: 'python',
        requires: { os: ['linux', 'windows'], plivor: '0.1.0', external: [] }, commit: gh,
        installed: { version: '1.2.0', commit: commit('b2'), origin: 'store', modified: false, deactivated: false, blocked: null },
        update: { fromVersion: '1.2.0', toVersion: '1.3.0', contentChanged: false },
      },
      {
        readme: '# GitHub Notifications\n\n1. Sign in\n2. Pin the tile\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n![icon](icon.png) [site](https://example.invalid)',
        readmeHtml: '<h1>GitHub Notifications</h1><ol><li>Sign in</li><li>Pin the tile</li></ol><table><tr><th>a</th><th>b</th></tr><tr><td>1</td><td>2</td></tr></table><p><img src="icon.png" alt="icon"> <a href="https://example.invalid">site</a></p>',
        releases: [
          { version: '1.3.0', tag: 'v1.3.0', commit: gh, publishedAt: '2026-08-28T09:00:00Z' },
          { version: '1.2.0', tag: 'v1.2.0', commit: commit('b2'), publishedAt: '2026-07-01T09:00:00Z' },
        ],
      },
    ),
    entry({
      kind: 'plugin', id: 'docker-status', name: 'Docker Status', version: '0.6.2', runtime: 'exec',
      requires: { os: ['linux'], plivor: '0.2.0', external: ['docker'] }, path: 'plugins/docker-status', commit: commit('c3'),
    }),
    entry({
      kind: 'plugin', id: 'spotify-lyrics', name: 'Lyrics', version: '2.1.0', runtime: 'python',
      requires: { os: [], plivor: '0.9.0', external: [] }, commit: commit('d4'), incompatible: ['minPlivor'],
    }),
    entry({
      kind: 'plugin', id: 'coin-flipper', name: 'Coin Flipper', version: '0.4.0', runtime: 'python',
      requires: { os: [], plivor: null, external: [] }, commit: commit('e5'),
      blocked: { reason: 'Sample block reason.', version: '0.4.0' }, incompatible: ['blocked'],
      repo: { url: 'https://example.invalid/sample-author/coin-flipper', nameWithOwner: 'sample-author/coin-flipper', license: null, stars: 1, archived: true, pushedAt: '2025-01-01T00:00:00Z' },
    }),
    entry({
      kind: 'plugin', id: 'pomodoro', name: 'Pomodoro', version: '2.0.1', runtime: 'python',
      requires: { os: [], plivor: '0.1.0', external: [] }, commit: commit('f6'),
      installed: { version: '2.0.1', commit: commit('f6'), origin: 'store', modified: true, deactivated: false, blocked: null },
    }),
    entry(
      { kind: 'theme', id: 'nord', name: 'Nord', version: '1.0.2', runtime: null, requires: { os: [], plivor: null, external: [] }, path: 'themes/nord.json', commit: commit('07') },
      { accent: '#88c0d0' },
    ),
  ];
  return {
    overview: {
      catalogState: 'fresh',
      generatedAt: '2026-08-30T06:00:00Z',
      fetchedAt: Date.parse('2026-09-03T07:30:00Z') as number,
      lastError: null,
      appVersion: '0.2.0',
      hostOs: 'linux',
      pending: null,
      catalogProblem: null,
    },
    entries,
  };
}

export function legalSample() {
  const doc = (title: string, updated: string | null) => ({ title, updated, html: `<h1>${title}</h1><p>Sample text of the preview.</p>` });
  return {
    required: false,
    termsVersion: '2026-09-07',
    privacyVersion: '2026-09-07',
    acceptedAt: Date.parse('2026-09-07T09:30:00Z'),
    terms: doc('Terms of use', '2026-09-07'),
    privacy: doc('Privacy notice for the desktop app', '2026-09-07'),
    license: doc('License', null),
  };
}
