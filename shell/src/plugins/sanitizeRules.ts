// The fixed tables of what plugin markup may hold, and the reason texts plugin authors read in
// their log. The order of the global attributes is part of a reason text.

const frozen = (names: string[]): ReadonlySet<string> => Object.freeze(new Set(names));

export const ALLOWED_ELEMENTS = frozen([
  'a', 'abbr', 'b', 'blockquote', 'br', 'code', 'em', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'hr', 'i', 'kbd', 'mark', 'p',
  'pre', 's', 'samp', 'small', 'span', 'strong', 'sub', 'sup', 'time', 'u', 'var', 'wbr',
  'article', 'aside', 'div', 'figcaption', 'figure', 'footer', 'header', 'main', 'nav', 'section',
  'dd', 'dl', 'dt', 'li', 'ol', 'ul',
  'caption', 'col', 'colgroup', 'table', 'tbody', 'td', 'tfoot', 'th', 'thead', 'tr',
  'button', 'datalist', 'fieldset', 'form', 'input', 'label', 'legend', 'meter', 'optgroup', 'option', 'output',
  'progress', 'select', 'textarea',
  'details', 'dialog', 'summary',
  'audio', 'iframe', 'img', 'picture', 'source', 'track', 'video',
]);

export const DROPPED_ELEMENTS = frozen(['embed', 'link', 'meta', 'object', 'script', 'style', 'template']);

export const GLOBAL_ATTRIBUTE_LIST: readonly string[] = Object.freeze([
  'alt', 'aria-busy', 'aria-controls', 'aria-current', 'aria-describedby', 'aria-disabled', 'aria-expanded',
  'aria-haspopup', 'aria-hidden', 'aria-label', 'aria-labelledby', 'aria-live', 'aria-modal', 'aria-pressed',
  'aria-roledescription', 'aria-selected', 'datetime', 'class', 'colspan', 'dir', 'for', 'headers', 'hidden', 'id',
  'lang', 'placeholder', 'role', 'rowspan', 'scope', 'span', 'style', 'tabindex', 'title',
]);
export const GLOBAL_ATTRIBUTES = frozen([...GLOBAL_ATTRIBUTE_LIST]);
export const DATA_ATTRIBUTE = /^data-[a-z0-9-]+$/;

export const CONTROL_ELEMENTS = frozen([
  'button', 'fieldset', 'input', 'meter', 'optgroup', 'option', 'output', 'progress', 'select', 'textarea',
]);
export const CONTROL_ATTRIBUTES = frozen([
  'checked', 'inputmode', 'cols', 'disabled', 'list', 'max', 'maxlength', 'min', 'minlength', 'multiple', 'name',
  'readonly', 'required', 'rows', 'selected', 'size', 'step', 'value',
]);

export const INTERACTION_ATTRIBUTES = frozen(['command', 'commandfor', 'open', 'popover', 'popovertarget', 'popovertargetaction']);
export const COMMAND_VALUE_LIST: readonly string[] = Object.freeze([
  'close', 'hide-popover', 'request-close', 'show-modal', 'show-popover', 'toggle-popover',
]);
export const COMMAND_VALUES = frozen([...COMMAND_VALUE_LIST]);

export const INPUT_TYPE_LIST: readonly string[] = Object.freeze([
  'checkbox', 'color', 'date', 'datetime-local', 'email', 'month', 'number', 'password', 'radio', 'range', 'search',
  'tel', 'text', 'time', 'url', 'week',
]);
export const INPUT_TYPES = frozen([...INPUT_TYPE_LIST]);
export const BUTTON_TYPES = frozen(['button', 'reset', 'submit']);

export const VIDEO_ATTRIBUTES = frozen(['autoplay', 'controls', 'crossorigin', 'loop', 'muted', 'playsinline', 'poster', 'preload']);
export const AUDIO_ATTRIBUTES = frozen(['autoplay', 'controls', 'crossorigin', 'loop', 'muted', 'preload']);
export const SOURCE_ATTRIBUTES = frozen(['media', 'type']);
export const TRACK_ATTRIBUTES = frozen(['default', 'kind', 'label', 'srclang']);
export const TRACK_KIND_LIST: readonly string[] = Object.freeze(['captions', 'chapters', 'descriptions', 'metadata', 'subtitles']);
export const TRACK_KINDS = frozen([...TRACK_KIND_LIST]);

export const FORM_ATTRIBUTES = frozen(['action', 'enctype', 'formaction', 'method', 'novalidate', 'target']);
export const AUTOFOCUS_CONTROLS = frozen(['button', 'input', 'select', 'textarea']);
export const SIZED_ELEMENTS = frozen(['iframe', 'img', 'video']);

export const PLAYER_FIXED: Readonly<Record<'allow' | 'sandbox' | 'referrerpolicy' | 'loading', string>> = Object.freeze({
  allow: 'autoplay; encrypted-media; fullscreen; picture-in-picture',
  sandbox: 'allow-same-origin allow-scripts',
  referrerpolicy: 'strict-origin-when-cross-origin',
  loading: 'lazy',
});
export const PLAYER_OWNED = frozen(['allow', 'allowfullscreen', 'frameborder', 'loading', 'referrerpolicy', 'sandbox', 'src', 'title']);

export const SVG_NS = 'http://www.w3.org/2000/svg';
export const SVG_ELEMENTS = frozen([
  'circle', 'defs', 'ellipse', 'g', 'line', 'linearGradient', 'path', 'polygon', 'polyline', 'radialGradient', 'rect',
  'stop', 'svg', 'text', 'tspan',
]);
export const SVG_ATTRIBUTES = frozen([
  'aria-hidden', 'aria-label', 'aria-labelledby', 'class', 'cx', 'cy', 'd', 'dx', 'dy', 'fill', 'fill-opacity',
  'fill-rule', 'gradientUnits', 'height', 'id', 'offset', 'opacity', 'points', 'r', 'role', 'rx', 'ry', 'stop-color',
  'stop-opacity', 'stroke', 'stroke-dasharray', 'stroke-dashoffset', 'stroke-linecap', 'stroke-linejoin',
  'stroke-opacity', 'stroke-width', 'style', 'text-anchor', 'transform', 'viewBox', 'width', 'x', 'x1', 'x2', 'y', 'y1',
  'y2',
]);

// The host serves its asset protocol, its command channel and its own pages under these names.
export const RESERVED_HOSTS = frozen(['localhost', 'asset.localhost', 'ipc.localhost']);

export const DEFAULT_FLYOUT_WIDTH = '21.25rem';
export const WIDE_FLYOUT_WIDTH = '42.5rem';
export const MAX_FLYOUT_PX = 16384;
export const MAX_EMBED_TITLE = 512;
export const MAX_EMBED_URL = 8192;
export const MAX_ICON_SVG_BYTES = 8192;
export const MAX_ICON_DATA_URL = 131072;

export const REASONS = Object.freeze({
  script: '<script> is dropped and never runs. Compute in the plugin process and render the result.',
  style: '<style> is dropped. Use the pv-* kit classes and --pv-* tokens instead of your own CSS.',
  template: '<template> is dropped; its content would never render. Emit the markup you want directly.',
  plugin: (tag: string) => `<${tag}> is dropped. Use a titled iframe with the provider's HTTPS embed URL in a pinned flyout.`,
  sanitizer: (tag: string) => `<${tag}> is dropped by the sanitizer.`,
  unwrapped: (tag: string) =>
    `<${tag}> is not part of the kit; it was unwrapped and only its children remain. Use a div with an pv-* class.`,
  javascriptUrl: 'a javascript: URL is never copied. Use data-action and handle the click with @app.on_action.',
  trackAsset: 'pv-asset: cannot serve WebVTT with the required text/vtt type. Read the local file in the plugin and render it as a data:text/vtt URI.',
  assetPath: 'pv-asset: paths are relative to your own data directory: no "..", no absolute path, no query string.',
  styleUrl:
    'url(), image-set() and the other image functions in CSS take what src takes: an https:// or http:// URL, a data:image/ URI or a pv-asset: path in your own data directory (url(#id) names an element of your content), with no var(), env() or attr() inside them. The declaration was removed.',
  mediaUrl: (name: string, kind: string, asset: boolean) =>
    `${name} must start with https://, http:// or data:${kind}${asset ? ' or pv-asset:' : ''}`,
  lightboxAsset: "pv-asset: path must stay inside the plugin's own data directory.",
  lightboxHref: 'a lightbox image must use http://, https:// or a safe pv-asset: path.',
  href: 'only <a href> with http:// or https:// is kept; the shell opens it in the system browser.',
  crossorigin: 'crossorigin supports only "anonymous"; credentialed media requests are not allowed.',
  trackKind: (value: string) => `track kind "${value}" is unsupported. Use one of: ${TRACK_KIND_LIST.join(', ')}.`,
  pixelCount: (name: string, value: string) => `${name}="${value}" must be a plain pixel count; use style for anything else.`,
  autofocus: 'autofocus is only kept on a control inside a <dialog>; elsewhere it would steal focus on every re-render.',
  buttonType: (value: string) => `button type "${value}" is not a button type.`,
  inputType: (value: string) =>
    `input type "${value}" is not supported; it renders as text. Supported: ${INPUT_TYPE_LIST.join(', ')}.`,
  formAttribute: (name: string) =>
    `<form ${name}> is removed; a tile never navigates. Submit is delivered to @app.on_action via the data-action on your submit button.`,
  command: (value: string) => `command "${value}" does nothing here. Use one of: ${COMMAND_VALUE_LIST.join(', ')}.`,
  attribute: (name: string) =>
    `attribute "${name}" is not allowed. Allowed: ${GLOBAL_ATTRIBUTE_LIST.join(', ')}, plus data-* and the control attributes on form elements.`,
  srcdoc: 'inline frame documents never run. Use a credential-free HTTPS provider embed URL in iframe[src].',
  playerFixed: (name: string) => `${name} is fixed by the shell for isolated media playback; remove this attribute from plugin markup.`,
  playerTitle: 'an embedded player needs a non-empty title so keyboard and screen-reader users know what it contains.',
  playerSrc: 'an embedded player src must be a credential-free https:// URL. Local files belong in img, audio or video via pv-asset:.',
  playerPlace: 'embedded players are interactive and are kept only in a pinned flyout. Render a thumbnail in the tile, hover preview or popup.',
  playerIsolate:
    'the HTTPS player URL could not be isolated. Remove URL credentials, keep src at 8192 characters or fewer and title at 512 or fewer, then use plugin_logs if the embed service is unavailable.',
  svgElement: (name: string) =>
    `<${name}> is not allowed inside <svg>. Shapes, text and gradients are; use, script and foreignObject are not.`,
  svgJavascript: 'a javascript: URL is never copied into SVG. Use a literal presentation value or a local url(#gradient).',
  svgAttribute: (name: string) => `attribute "${name}" is not allowed inside <svg>.`,
  flyoutWidth:
    'Use data-pv-flyout-width="wide" or a whole CSS-pixel count from 1 to 16384 on the single outer element of flyout/hover HTML. Invalid or ambiguous requests use the default width.',
  iconSize: 'iconSvg exceeds 8192 UTF-8 bytes. Simplify the SVG paths or use a Lucide icon in the tile markup.',
  iconElements: 'iconSvg would build more than 1500 elements or 3000 attributes, or nest them more than 512 deep. Simplify the SVG or use a Lucide icon in the tile markup.',
  iconRoot: 'iconSvg must contain exactly one <svg> root and no sibling content.',
  iconStyling: (name: string) =>
    `SVG ${name} is removed from iconSvg. Use presentation attributes such as fill="currentColor" and stroke="currentColor".`,
  iconPaint: 'external SVG paint URLs are removed from iconSvg. Use currentColor, a literal color, or a local url(#gradient).',
  iconDataUrl: 'The plugin icon must be a normalized PNG from its folder. Reload the plugin to refresh it.',
  iconBroken: 'The plugin icon could not be displayed. Reload the plugin to refresh it.',
});
