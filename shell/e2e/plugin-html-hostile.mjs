// Hostile plugin markup for the renderer tests, from the corpus the real host's test reads too
// (plugin-html-hostile.json). `window.__pwned` is what a successful entry would set.
import corpus from './plugin-html-hostile.json' with { type: 'json' };

// Another plugin's data folder as the host serves it on the test page, and the media origin the
// tests answer for.
const OTHER = '/asset/home/user/.plivor/data/other';
const MEDIA = 'https://media.test';

export const HOSTILE = corpus.hostile.map((html) => html.replaceAll('{other}', OTHER).replaceAll('{media}', MEDIA));

export const BENIGN = (i) => corpus.benign.replaceAll('{i}', String(i));
