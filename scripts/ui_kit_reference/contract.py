"""The UI kit contract: the markup contract of plugin HTML as the shell enforces and runs it."""

import json
import pathlib

ROOT = pathlib.Path(__file__).resolve().parents[2]


def markup_tables():
    """The sanitiser's lists and the icon names, as the front end exports them."""
    return json.loads((ROOT / "shell/src/plugins/markup-tables.json").read_text())


SECTIONS = {
    "bestPractices": "The review checklist by group: workflow, hierarchy, states, accessibility, theme and motion, media, verification, forms.",
    "coverLayouts": "The nine cover recipes of a bar tile with markup, sizing and animation notes, and the coverLayout settings convention.",
    "snippets": "Ready-made markup compositions for flyouts, tiles, tables, forms, menus and media.",
    "behaviour": "The 24 data-pv-* behaviour hooks the shell runs, so a plugin ships no script, each with example markup.",
    "conventions": "Markup conventions the shell runs (marquee, badge, carousel, tabs, context menu, tooltip, rotator, clock, flyout width); brings renderTargets, tileChrome and branding along.",
    "sanitizer": "What the HTML sanitizer keeps, drops and unwraps: tags, attributes, SVG, forms, native interaction; brings media, formContract and branding along.",
    "media": "Images, video, audio, caption tracks, remote players through the embed wrapper, links and plugin assets.",
    "formContract": "How form values and actions reach the plugin and survive re-renders.",
    "branding": "Per-tile icon and accent colours in plivor.json and their validation.",
    "renderTargets": "The four render targets: tile, flyout, hover and popup.",
    "tileChrome": "The flat and card tile chrome, the manifest override and tile scale.",
    "charts": "Generated donut and sparkline charts and the CSS-only donut, bars, rows and legend.",
    "icons": "The 131 icon names usable through data-lucide; brings charts along.",
    "tokens": "The live tokens of the active theme, resolved by this tool at the call; the machine-readable token contract comes from theme_get.",
    "classes": "Every kit class, core and census (more than 300 entries); prefer a category section.",
    "all": "The complete contract in one answer (large); behaviour and coverLayouts stay compact and classes holds the core vocabulary.",
    "actions": "Class category: buttons, button groups, chips, tabs, close and copy controls.",
    "forms": "Class category: inputs, fields, checkboxes, radios, switches, sliders, selects, pickers, input groups; brings formContract along.",
    "data": "Class category: tables, badges, lists, stats and KPIs, avatars, indicators, progress, charts, chat, countdowns, trees; brings charts along.",
    "content": "Class category: cards, heroes, type steps, media, code boxes, quotes, timelines, empty states, prose; brings media along.",
    "layout": "Class category: stacks, grids, columns, the split view, containers, bento and masonry, the bar tile and its cover primitives.",
    "overlays": "Class category: modals, command palettes, drawers, dropdowns, menu bars, context menus, popovers, hover cards, lightboxes.",
    "feedback": "Class category: alerts, spinners, skeletons, steppers and the status colours.",
    "disclosure": "Class category: accordions, collapsibles, carousels, scroll areas, spoilers and reveal.",
}

DESIGN_RULES = [
    "A flyout is a compact utility panel, normally 340 CSS pixels wide; ask for more width only with data-pv-flyout-width on its single outer element.",
    "Spacing comes from the kit's classes automatically; inline styles carry only data values (a width in percent, a colour from data) or documented --pv-* tokens.",
    "A tile stays calm: one primary value with an optional short label, drawn on the shell's own tile surface.",
    "Use the kit's pv-* classes and the theme's tokens instead of colours, fonts or shadows of your own, so every theme restyles the plugin.",
    "Every tile keeps a stable width that hugs its content; changing values must not make the bar jump.",
    "The bar tile is one of the nine cover recipes; pick the one that fits the data and let the user switch with a coverLayout setting.",
]

BEST_PRACTICES = {
    "workflow": [
        "Read the cover layouts, best practices, your class category and the snippets before writing markup.",
        "Start from a snippet and change its content rather than composing classes from scratch.",
        "Keep markup in its own views module and build it from plain data.",
        "Render from cached data first, then refresh in the background.",
    ],
    "hierarchy": [
        "One primary value per surface; everything else is secondary text in pv-muted or pv-dim.",
        "Use pv-title and pv-section for headings instead of raw heading sizes.",
        "Group related values in cards or KPI grids, not in long flat lists.",
    ],
    "states": [
        "Design the empty state with pv-empty and a next step.",
        "Show an error with pv-alert and the action that fixes it.",
        "Keep the same structure in the loading, error and data states so the tile does not jump.",
    ],
    "accessibility": [
        "Give every icon-only button an aria-label and a title.",
        "Use real buttons, labels and form controls; never a clickable div without a role.",
        "Do not convey state by colour alone; add text or an icon.",
    ],
    "themeAndMotion": [
        "Rely on theme tokens for colour, radius and type so light and dark themes both work.",
        "Keep animation small and purposeful; the shell honours reduced motion.",
        "Never restart animations by re-rendering identical state.",
    ],
    "media": [
        "Reserve the box of an image or video with width and height attributes.",
        "Use pv-media or pv-media-cover so media stay inside the flyout width.",
        "Serve files the plugin wrote through pv-asset: paths in its data folder.",
        "Frame remote players with a titled iframe in a pinned flyout only.",
    ],
    "verification": [
        "Photograph every surface with bar_screenshot after the last write.",
        "Read plugin_logs for sanitizer reports after every render change.",
        "Exercise every action and check the answer in the logs.",
        "Change a setting and confirm the surface re-renders.",
        "Check the empty and the error state on purpose.",
        "Check the tile at the s, m and l tile scales.",
    ],
    "forms": [
        "Wrap the controls in one form.pv-stack with one pv-field-stack per control.",
        "Name every control with data-field.",
        "Put data-action on the submit button; the form never navigates.",
        "Use native validation attributes such as required, min and max.",
        "Remember that checkboxes report the strings true and false.",
        "Write settings by spreading the current settings and changing one key.",
    ],
}

CORE = [
    ("pv-root", "layout", "The outer wrapper of flyout or popup content; sets the kit's type and spacing.", '<div class="pv-root">…</div>'),
    ("pv-scroll", "layout", "A region that scrolls on its own inside a flyout.", '<div class="pv-scroll">…</div>'),
    ("pv-split", "layout", "The split view: columns that scroll independently.", '<div class="pv-split"><div class="pv-scroll">…</div><div class="pv-scroll">…</div></div>'),
    ("pv-divider", "content", "A hairline between groups.", '<hr class="pv-divider">'),
    ("pv-card", "content", "The standard card surface for a group of content.", '<div class="pv-card">…</div>'),
    ("pv-hero", "content", "A prominent header block with the main value of a flyout.", '<div class="pv-hero"><div class="pv-kpi-value">21°</div></div>'),
    ("pv-tip", "content", "A quiet hint box.", '<div class="pv-tip">Click a row to open it.</div>'),
    ("pv-header", "layout", "The header row of a flyout with a title and actions.", '<div class="pv-header"><div class="pv-title">Disk</div></div>'),
    ("pv-header-actions", "layout", "The action group at the end of a header.", '<div class="pv-header-actions"><button type="button" class="pv-btn pv-btn-icon" aria-label="Refresh" data-action="refresh"><span data-lucide="refresh-cw"></span></button></div>'),
    ("pv-title", "content", "The title of a flyout or card.", '<div class="pv-title">Downloads</div>'),
    ("pv-section", "content", "A small section heading.", '<div class="pv-section">Recent</div>'),
    ("pv-dim", "content", "Secondary text, one step quieter.", '<span class="pv-dim">3 files</span>'),
    ("pv-muted", "content", "Muted supporting text.", '<span class="pv-muted">updated 2 min ago</span>'),
    ("pv-faint", "content", "The faintest text step for metadata.", '<span class="pv-faint">v1.2</span>'),
    ("pv-mono", "content", "Monospaced text with tabular digits.", '<span class="pv-mono">12:04:55</span>'),
    ("pv-btn", "actions", "The kit button.", '<button type="button" class="pv-btn" data-action="save">Save</button>'),
    ("pv-btn-primary", "actions", "The primary accent button.", '<button type="button" class="pv-btn pv-btn-primary">Apply</button>'),
    ("pv-btn-ghost", "actions", "A button without a surface until hovered.", '<button type="button" class="pv-btn pv-btn-ghost">Cancel</button>'),
    ("pv-btn-danger", "actions", "A destructive button.", '<button type="button" class="pv-btn pv-btn-danger">Delete</button>'),
    ("pv-btn-icon", "actions", "A square icon-only button; give it an aria-label.", '<button type="button" class="pv-btn pv-btn-icon" aria-label="Close"><span data-lucide="x"></span></button>'),
    ("pv-input", "forms", "A themed text input.", '<input class="pv-input" type="text" data-field="query">'),
    ("pv-toggle", "forms", "A toggle switch on a checkbox.", '<input class="pv-toggle" type="checkbox" data-field="enabled">'),
    ("pv-choice-grid", "actions", "A grid of choice buttons.", '<div class="pv-choice-grid"><button type="button" class="pv-choice">Day</button></div>'),
    ("pv-choice", "actions", "One selectable choice button.", '<button type="button" class="pv-choice" data-action="pick">Week</button>'),
    ("pv-tabs", "actions", "A row of tabs.", '<div class="pv-tabs"><button type="button" class="pv-tab pv-active">One</button></div>'),
    ("pv-tab", "actions", "One tab button.", '<button type="button" class="pv-tab" data-tab="two">Two</button>'),
    ("pv-list", "data", "A list of rows.", '<ul class="pv-list"><li class="pv-row">…</li></ul>'),
    ("pv-row", "data", "One row with content at start and end.", '<li class="pv-row"><span>CPU</span><span class="pv-mono">12%</span></li>'),
    ("pv-kbd", "data", "A keyboard key.", '<kbd class="pv-kbd">Ctrl</kbd>'),
    ("pv-badge", "data", "A small neutral badge.", '<span class="pv-badge">new</span>'),
    ("pv-badge-success", "data", "A success badge.", '<span class="pv-badge pv-badge-success">ok</span>'),
    ("pv-badge-warning", "data", "A warning badge.", '<span class="pv-badge pv-badge-warning">slow</span>'),
    ("pv-badge-danger", "data", "A danger badge.", '<span class="pv-badge pv-badge-danger">down</span>'),
    ("pv-badge-info", "data", "An information badge.", '<span class="pv-badge pv-badge-info">beta</span>'),
    ("pv-badge-accent", "data", "A badge in the theme's accent.", '<span class="pv-badge pv-badge-accent">3</span>'),
    ("pv-icon-badge", "data", "An icon on a tinted round backing.", '<span class="pv-icon-badge"><span data-lucide="cpu"></span></span>'),
    ("pv-kpi-grid", "data", "A grid of KPI cells.", '<div class="pv-kpi-grid"><div class="pv-kpi">…</div></div>'),
    ("pv-kpi", "data", "One KPI cell.", '<div class="pv-kpi"><div class="pv-kpi-value">42</div><div class="pv-kpi-label">open</div></div>'),
    ("pv-kpi-value", "data", "The value of a KPI.", '<div class="pv-kpi-value">42</div>'),
    ("pv-kpi-label", "data", "The label of a KPI.", '<div class="pv-kpi-label">open</div>'),
    ("pv-progress", "data", "A progress bar on a native progress element.", '<progress class="pv-progress" value="40" max="100"></progress>'),
    ("pv-gauge", "data", "A round gauge for a bounded value.", '<div class="pv-gauge" data-chart="donut" data-value="64"></div>'),
    ("pv-spark", "data", "The box of a sparkline.", '<div class="pv-spark" data-chart="sparkline" data-points="3,5,4,8"></div>'),
    ("pv-tile", "layout", "The root of bar tile markup: a row that hugs and centres its content.", '<div class="pv-tile"><span data-lucide="cpu"></span><span>12%</span></div>'),
    ("pv-tile-stack", "layout", "Two stacked lines in a tile, a value over small context.", '<div class="pv-tile-stack"><span>21°</span><span>Berlin</span></div>'),
    ("pv-media", "content", "An image or video that stays inside the flyout width.", '<img class="pv-media" src="pv-asset:cover.png" alt="" width="320" height="180">'),
    ("pv-media-cover", "content", "Media that fill their box and crop.", '<img class="pv-media-cover" src="https://example.com/a.jpg" alt="">'),
    ("pv-carousel", "disclosure", "A styled scroll-snap carousel for data-carousel.", '<div class="pv-carousel" data-carousel><div>1</div><div>2</div></div>'),
    ("pv-active", "actions", "Marks the active tab or choice.", '<button type="button" class="pv-tab pv-active">One</button>'),
    ("pv-field", "forms", "A label and its control on one row.", '<label class="pv-field"><span>Limit</span><input class="pv-input" type="number" data-field="limit"></label>'),
    ("pv-field-stack", "forms", "A label above its control, with room for a hint.", '<label class="pv-field-stack"><span>Folder</span><input class="pv-input" data-field="folder"></label>'),
    ("pv-btn-group", "actions", "Buttons joined into one group.", '<div class="pv-btn-group"><button type="button" class="pv-btn">A</button><button type="button" class="pv-btn">B</button></div>'),
    ("pv-input-group", "forms", "An input with attached addons.", '<div class="pv-input-group"><input class="pv-input" data-field="size"><span class="pv-input-group__addon">GB</span></div>'),
    ("pv-select", "forms", "A themed select.", '<select class="pv-select" data-field="unit"><option>GB</option></select>'),
    ("pv-inline", "layout", "A row with the kit's gap.", '<div class="pv-inline">…</div>'),
    ("pv-stack", "layout", "A column with the kit's gap.", '<div class="pv-stack">…</div>'),
    ("pv-push", "layout", "Pushes itself and what follows to the end of a row.", '<span class="pv-push">end</span>'),
    ("pv-reveal", "disclosure", "Content that shows on hover or focus of its parent.", '<span class="pv-reveal">…</span>'),
    ("pv-grid", "layout", "An auto-filling grid.", '<div class="pv-grid">…</div>'),
    ("pv-flush", "layout", "Removes the padding of a card or list.", '<div class="pv-card pv-flush">…</div>'),
    ("pv-tight", "layout", "A tighter gap for a stack or row.", '<div class="pv-stack pv-tight">…</div>'),
    ("pv-center", "content", "Centres text and inline content.", '<div class="pv-center">…</div>'),
    ("pv-text-xs", "content", "The smallest type step.", '<span class="pv-text-xs">beta</span>'),
    ("pv-ok", "feedback", "Status colour for good values.", '<span class="pv-ok">online</span>'),
    ("pv-warn", "feedback", "Status colour for warnings.", '<span class="pv-warn">82%</span>'),
    ("pv-crit", "feedback", "Status colour for critical values.", '<span class="pv-crit">97%</span>'),
    ("pv-error", "forms", "The error text under a form control.", '<span class="pv-error">Required</span>'),
    ("pv-meta", "content", "A line of small metadata.", '<div class="pv-meta">3 files · 2 min ago</div>'),
    ("pv-eq", "feedback", "The small CSS equalizer of the headline-motion cover.", '<span class="pv-eq"><i></i><i></i><i></i></span>'),
    ("pv-tile-seg", "layout", "The segment-header cover: a muted label over the value.", '<div class="pv-tile-seg"><span>CPU</span><span>12%</span></div>'),
    ("pv-tile-split", "layout", "The stat-split cover: a figure and its trend divided by a hairline.", '<div class="pv-tile-split"><span>42</span><span>+3</span></div>'),
    ("pv-tile-check", "layout", "The checklist cover: a compact task list.", '<div class="pv-tile-check"><span class="is-done">Mail</span><span>Call</span></div>'),
    ("pv-tile-next", "layout", "The next-event cover: time and title over a slim track.", '<div class="pv-tile-next"><span>14:00 Standup</span><progress class="pv-progress" value="30" max="100"></progress></div>'),
    ("pv-wrap", "content", "Lets long text wrap instead of truncating.", '<p class="pv-wrap">…</p>'),
]

CLASS_CATEGORIES = {
    "note": "The answer's classes holds the core vocabulary only; the census classes are grouped by category and come only with a category section or with the classes section.",
    "actions": "Buttons and their variants, button groups, chips, tabs, close and copy controls.",
    "forms": "Inputs, fields with label, hint and error, checkboxes, radios, switches, sliders, selects, comboboxes, pickers, input groups.",
    "data": "Tables, badges, lists, stats and KPIs, avatars, indicators, progress and gauges, charts, chat threads, countdowns, trees.",
    "content": "Cards, heroes, type and muted steps, media, code boxes, quotes, timelines, empty states, prose, decorative surfaces.",
    "layout": "Spacing and alignment, grids, columns, the split view, containers, bento and masonry grids, clusters, ratios, the bar tile and its cover primitives.",
    "overlays": "Modals and alert dialogs, command palettes, drawers, dropdowns and menu bars, context menus, popovers, hover cards, lightboxes.",
    "feedback": "Alerts, spinners, skeletons, steppers and the status colours.",
    "disclosure": "Accordions, collapsibles, carousels, scroll areas, spoilers and reveal.",
}

ICONS_USAGE = ("An icon is an empty span carrying data-lucide with the icon's name, for example <span data-lucide=\"cpu\"></span>; "
               "the shell inserts a trusted SVG drawn in the current colour at 1em. A name it does not know shows a circle.")

CHARTS = {
    "generatedDonut": "An element with data-chart=\"donut\", a data-value and an optional positive data-max (default 100) gets an SVG ring.",
    "sparkline": "data-chart=\"sparkline\" with data-points, at least two finite numbers separated by commas, becomes a polyline.",
    "donut": "pv-chart-donut is CSS only: feed it up to four percentages in its style as --pv-chart-v1 to --pv-chart-v4, whose total is at most 100; --pv-chart-size sets its size.",
    "bars": "pv-chart-bars draws columns at least 2.25rem wide; six fit a default 340-pixel flyout, more scroll sideways.",
    "rows": "pv-chart-rows draws horizontal bars against one shared maximum; set each bar's width in percent.",
    "legend": "pv-chart-legend lists the series with their colour swatches and values.",
    "states": "A chart root with is-empty shows its empty state and with is-loading a placeholder.",
}

CONVENTIONS = {
    "marquee": ("data-marquee", "Scrolls the content of a width-constrained element only while it overflows, pauses on hover and stands still under reduced motion.",
                '<span data-marquee style="max-width:8rem">A very long song title</span>'),
    "badge": ("data-badge", "Shows the attribute's text as a top-right accent badge; an empty value shows a dot.",
              '<span data-lucide="mail" data-badge="3"></span>'),
    "carousel": ("data-carousel", "Makes every direct child a full-width scroll-snap slide with dragging, arrow keys and an optional interval in milliseconds in data-carousel-interval.",
                 '<div class="pv-carousel" data-carousel data-carousel-interval="5000"><div>One</div><div>Two</div></div>'),
    "tabs": ("data-tabs", "Elements carrying data-tab switch the panels carrying data-tab-panel with the same id, locally, without a round trip.",
             '<div data-tabs><button type="button" data-tab="a">A</button><div data-tab-panel="a">…</div></div>'),
    "contextMenu": ("data-context-items", "A custom right-click menu from the JSON array in the attribute, each item a label and an action, on any element of a tile, flyout or popup.",
                    '<div data-context-items=\'[{"label":"Refresh","action":"refresh"}]\'>…</div>'),
    "tooltip": ("title", "Replaces the web view's tooltip with the shell's themed one.",
                '<button type="button" class="pv-btn pv-btn-icon" title="Refresh" aria-label="Refresh"><span data-lucide="refresh-cw"></span></button>'),
    "rotator": ("data-rotator", "Stacks the direct children in one place and shows one at a time, rolling up (the default), down, left or right as the attribute says, every data-rotator-interval milliseconds.",
                '<div data-rotator="up"><span>12%</span><span>3.1 GB</span></div>'),
    "clock": ("data-clock / data-clock-text", "The shell keeps time for the time zone in the attribute (data-clock draws a clock face, data-clock-text writes the time as text, in the form data-clock-format names), so that the plugin does not re-render every second.",
              '<span data-clock-text="Europe/Berlin" data-clock-format="time"></span>'),
    "flyoutWidth": ("data-pv-flyout-width", "On the single outer element of flyout or hover content: \"wide\" (42.5rem, twice the default 21.25rem, normally 680 against 340 CSS pixels) or a whole number of CSS pixels from 1 to 16384.",
                    '<div class="pv-root" data-pv-flyout-width="wide">…</div>'),
}

RENDER_TARGETS = {
    "tile": "Persistent compact bar content, drawn in the configured tile chrome unless the tile's manifest overrides it.",
    "flyout": "Persistent detail content opened by a click; also the hover preview while no hover content exists.",
    "hover": "Optional persistent hover-preview content, shown after the user's hover delay instead of the flyout.",
    "popup": "Transient toast content rendered with target popup: a missing or null ttlMs keeps it until the user closes it, otherwise it closes after that many milliseconds, clamped to 1000 to 120000.",
}


def sanitizer(tables):
    # The reference lists each table in byte order; the sanitiser keeps some in an order of its own.
    s = {k: sorted(v) if isinstance(v, list) else v for k, v in tables["sanitizer"].items()}
    return {
        "allowedTags": s["allowedTags"],
        "droppedTags": s["droppedTags"],
        "allowedAttrs": s["allowedAttrs"],
        "dataAttrPattern": s["dataAttrPattern"],
        "inputTypes": s["inputTypes"],
        "inputAttrs": s["inputAttrs"],
        "unwrappedNote": "A tag that is neither allowed nor dropped is unwrapped: the tag goes, its sanitized children stay.",
        "imgSrcRule": "An image source must use the http: or https: scheme, a data:image/ URL or the plugin asset scheme pv-asset:; anything else is stripped.",
        "reporting": "Nothing fails visibly: every removal is reported into the plugin's own log as a shell entry naming what was removed, how often and the supported alternative, once per distinct problem. Read it with plugin_logs.",
        "svgTags": s["svgTags"],
        "nativeInteractionAttrs": s["nativeInteractionAttrs"],
        "commandValues": s["commandValues"],
        "nativeInteraction": "Accordions with details and summary, modals with dialog and a button carrying commandfor and command, popovers with popover and popovertarget, all without script.",
        "svg": "Inline SVG for shapes, text and gradients with the tags above; use, script, foreignObject, animate and set leave the SVG subtree.",
        "forms": "A form keeps labels and native validation but loses action, method, target and enctype; a valid submit sends the submit button's action once; an invalid form sends nothing and never navigates.",
        "svgAttrs": s["svgAttrs"],
        "buttonTypes": s["buttonTypes"],
        "perTagAttrs": {
            "iframe/img/video/canvas width, height": "Plain pixel counts that reserve the box before the file loads.",
            "autofocus": "Kept only on a control inside a dialog; elsewhere it would steal focus on every re-render.",
            "a href inside [data-pv-lightbox]": "May carry a pv-asset: path: the full image the viewer opens.",
        },
    }


def media(tables):
    m = tables["media"]
    return {
        "images": "img takes http:, https:, data:image/ and pv-asset: sources, with alt, width and height; loading is lazy.",
        "videos": "video takes http:, https: and pv-asset: sources with the attributes below; give it width and height.",
        "audio": "audio takes http:, https: and pv-asset: sources with the attributes below.",
        "tracks": "track adds captions; pv-asset: cannot serve WebVTT, so read the file in the plugin and render it as a data:text/vtt URI.",
        "embeds": "A remote player is a titled iframe with the provider's credential-free https: embed URL, kept only in a pinned flyout; render a thumbnail in tiles, hover previews and popups.",
        "providerIdentity": "The shell frames every remote player through its local embed wrapper and fixes allow, sandbox and referrerpolicy, so the provider sees the program's own application origin, never the plugin.",
        "appIdentity": "https://plivor.localhost",
        "videoAttrs": m["videoAttrs"],
        "audioAttrs": m["audioAttrs"],
        "sourceAttrs": m["sourceAttrs"],
        "trackAttrs": m["trackAttrs"],
        "trackKinds": m["trackKinds"],
        "embedAllow": m["embedAllow"],
        "embedSandbox": m["embedSandbox"],
        "embedReferrerPolicy": m["embedReferrerPolicy"],
        "links": "A link with an http: or https: target survives and opens in the user's browser, never in the bar; other schemes are stripped.",
        "classes": "pv-media keeps media inside the flyout width, pv-media-cover fills and crops a box, pv-ratio keeps an aspect ratio.",
        "sizing": "Media stay inside the requested flyout width; reserve their box with width and height.",
        "assetScheme": "pv-asset: followed by a path relative to the plugin's data folder shows a file the plugin wrote there; no \"..\", no absolute path, no query.",
        "examples": {
            "youtube": '<iframe title="Talk" src="https://www.youtube-nocookie.com/embed/VIDEO_ID" width="320" height="180"></iframe>',
            "vimeo": '<iframe title="Clip" src="https://player.vimeo.com/video/VIDEO_ID" width="320" height="180"></iframe>',
            "localVideo": '<video class="pv-media" src="pv-asset:clips/intro.mp4" controls width="320" height="180"></video>',
            "localAudio": '<audio src="pv-asset:sounds/chime.ogg" controls></audio>',
        },
    }


FORM_CONTRACT = {
    "fields": "data-field names a form control; data-action makes any element send an action with the values of the fields of its form.",
    "checkbox": "A checkbox reports the strings \"true\" and \"false\"; a checked set by the plugin wins over the user's restored toggle.",
    "restore": "Values the user typed and the focus survive re-renders; explicit state in fresh markup wins.",
    "design": "One form.pv-stack with one pv-field-stack per control.",
}

BRANDING = {
    "fields": "Per tile in the manifest plivor.json: iconSvg, usePluginIcon (false by default), accent, accent2, accentFg.",
    "effect": "The accent colours restyle the tile's accent, its flyout header and its charts; iconSvg or the plugin icon replaces the tile's default icon.",
    "validation": "Colours are plain CSS colour values of at most 128 characters without \";\", \"{\", \"}\", control characters or a url() other than data and https; iconSvg is one sanitized svg root of at most 8192 UTF-8 bytes.",
    "inline": "Re-branding a subtree through its style (--pv-accent) is possible, but the theme's accent is preferred.",
    "folderIcon": "Plugin-wide raster icons follow the icon file convention of the plugin guide (plugin_guide section manifest, folderIcon).",
}

TILE_CHROME = {
    "globalConfig": "appearance.tileChrome is flat (the default) or card.",
    "manifestOverride": "A tile's tile value in the manifest wins over the configuration.",
    "behavior": "card paints the standard tile surface, flat none at rest; both keep their footprint in every state.",
    "tileScale": "A tile's tileScale s, m (default) or l picks the type steps of the tile primitives.",
}

SNIPPETS = {
    "wideFlyout": '<div class="pv-root" data-pv-flyout-width="wide"><div class="pv-header"><div class="pv-title">Overview</div></div><div class="pv-scroll">…</div></div>',
    "screenFlyout": '<div class="pv-root" data-pv-flyout-width="16384"><div class="pv-scroll">…</div></div>',
    "temporal": '<label class="pv-field-stack"><span>Due</span><input class="pv-input" type="date" data-field="due" data-pv-temporal></label>',
    "accordion": '<div class="pv-accordion"><details class="pv-accordion-item"><summary>Details</summary><div class="pv-accordion-item__body">…</div></details></div>',
    "cardFlyout": '<div class="pv-root"><div class="pv-card"><div class="pv-card__header"><div class="pv-card__title">Today</div></div><div class="pv-card__body">…</div></div></div>',
    "contextMenu": '<div data-pv-context><div>Right-click me</div><div class="pv-context-menu"><button type="button" class="pv-dropdown__item" data-action="copy">Copy</button></div></div>',
    "dataTable": '<div class="pv-table-wrap"><table class="pv-table pv-table--hover"><thead><tr><th data-pv-sort>Name</th><th class="pv-table__num" data-pv-sort>Size</th></tr></thead><tbody><tr><td>a.txt</td><td class="pv-table__num">2 KB</td></tr></tbody></table></div>',
    "form": '<form class="pv-stack"><label class="pv-field-stack"><span>Folder</span><input class="pv-input" data-field="folder" required></label><button type="submit" class="pv-btn pv-btn-primary" data-action="save">Save</button></form>',
    "heroTabs": '<div class="pv-root"><div class="pv-hero"><div class="pv-kpi-value">21°</div></div><div class="pv-tabs" data-tabs><button type="button" class="pv-tab pv-active" data-tab="d">Day</button><button type="button" class="pv-tab" data-tab="w">Week</button></div><div data-tab-panel="d">…</div><div data-tab-panel="w">…</div></div>',
    "heroTint": '<div class="pv-hero pv-card--accent"><div class="pv-title">Focus</div><div class="pv-kpi-value">25:00</div></div>',
    "kpiGrid": '<div class="pv-kpi-grid"><div class="pv-kpi"><div class="pv-kpi-value">12%</div><div class="pv-kpi-label">CPU</div></div><div class="pv-kpi"><div class="pv-kpi-value">3.1 GB</div><div class="pv-kpi-label">RAM</div></div></div>',
    "listWithActions": '<ul class="pv-list"><li class="pv-row"><span>report.pdf</span><button type="button" class="pv-btn pv-btn-icon pv-push" aria-label="Open" data-action="open"><span data-lucide="external-link"></span></button></li></ul>',
    "marqueeBadgeTile": '<div class="pv-tile"><span data-lucide="music" data-badge=""></span><span data-marquee style="max-width:8rem">Artist — Song</span></div>',
    "mediaCarousel": '<div class="pv-carousel" data-carousel><img class="pv-media-cover" src="pv-asset:a.jpg" alt=""><img class="pv-media-cover" src="pv-asset:b.jpg" alt=""></div>',
    "modal": '<button type="button" class="pv-btn" commandfor="confirm" command="show-modal">Delete</button><dialog id="confirm" class="pv-modal pv-modal--alert"><div class="pv-modal__header"><div class="pv-modal__title">Delete?</div></div><div class="pv-modal__footer"><button type="button" class="pv-btn" commandfor="confirm" command="close">Cancel</button><button type="button" class="pv-btn pv-btn-danger" data-action="delete">Delete</button></div></dialog>',
    "popoverMenu": '<button type="button" class="pv-btn" popovertarget="more">More</button><div id="more" popover class="pv-popover"><div class="pv-popover__body">…</div></div>',
    "searchWithResults": '<div class="pv-stack"><input class="pv-input" type="search" data-pv-filter="#results" placeholder="Filter"><table id="results" class="pv-table"><tbody><tr><td>alpha</td></tr></tbody></table></div>',
    "tabbedFlyout": '<div class="pv-root" data-tabs><div class="pv-tabs"><button type="button" class="pv-tab pv-active" data-tab="a">Now</button><button type="button" class="pv-tab" data-tab="b">Settings</button></div><div data-tab-panel="a">…</div><div data-tab-panel="b">…</div></div>',
    "twoLineTile": '<div class="pv-tile"><div class="pv-tile-stack"><span>21°</span><span>Berlin</span></div></div>',
    "videoCard": '<div class="pv-card"><div class="pv-card__media"><video class="pv-media" src="pv-asset:clip.mp4" controls width="320" height="180"></video></div><div class="pv-card__body">Clip</div></div>',
    "splitFlyout": '<div class="pv-root" data-pv-flyout-width="wide"><div class="pv-split"><div class="pv-scroll">List</div><div class="pv-scroll">Detail</div></div></div>',
}

TILE_SIZING = {
    "rule": "A tile hugs and centres its content; its width follows the content and must stay stable while values change.",
    "scenarios": [
        {"content": "an icon and a short value", "do": "nothing: the tile hugs it"},
        {"content": "a ticking number", "do": "rely on the kit's tabular digits so the width does not jump"},
        {"content": "text of uncontrolled length", "do": "set a max width and add data-marquee"},
        {"content": "several values over time", "do": "show them one at a time with data-rotator"},
        {"content": "changing loading, error and data states", "do": "keep the same structure in every state"},
        {"content": "a truly fixed width", "do": "an inline min-width, as a conscious exception"},
        {"content": "two lines", "do": "use pv-tile-stack"},
    ],
    "height": "The shell publishes the content height of a tile as var(--pv-tile-content-h); size icons and rings against it.",
}

COVERS = [
    ("basic", "Basis", "one icon and one core value", "A single metric that needs no label.",
     '<div class="pv-tile"><span data-lucide="cpu"></span><span>12%</span></div>'),
    ("basicPlus", "Basis Plus", "an icon, a title and one sub line", "A value that needs its name beside it.",
     '<div class="pv-tile"><span data-lucide="cloud-sun"></span><div class="pv-tile-stack"><span>21°</span><span>Berlin</span></div></div>'),
    ("dualText", "Dual Text", "two stacked texts, a large value over small context, no icon", "A value with its context and no natural icon.",
     '<div class="pv-tile"><div class="pv-tile-stack"><span>3.1 GB</span><span>free</span></div></div>'),
    ("headlineMotion", "Headline + Motion", "compact information on the left, a small CSS equalizer on the right", "Something that is playing or live.",
     '<div class="pv-tile"><div class="pv-tile-stack"><span>Song</span><span>Artist</span></div><span class="pv-eq"><i></i><i></i><i></i></span></div>'),
    ("segmentHeader", "Segment Header", "a muted label with the primary value beneath it", "A labelled value where the label matters.",
     '<div class="pv-tile"><div class="pv-tile-seg"><span>CPU</span><span>12%</span></div></div>'),
    ("progressRing", "Progress Ring", "title and value on the left, a circular progress indicator for a bounded 0 to 100 value on the right", "A percentage of a known whole.",
     '<div class="pv-tile"><div class="pv-tile-stack"><span>Disk</span><span>64%</span></div><span class="pv-gauge" data-chart="donut" data-value="64"></span></div>'),
    ("statSplit", "Stat Split", "a main figure on the left, its comparison or trend on the right, divided by a hairline", "A value and its change.",
     '<div class="pv-tile"><div class="pv-tile-split"><span>42</span><span class="pv-ok">+3</span></div></div>'),
    ("checklist", "Checklist", "a very compact task list with done markers", "Two or three tasks of today.",
     '<div class="pv-tile"><div class="pv-tile-check"><span class="is-done">Mail</span><span>Call</span></div></div>'),
    ("nextEvent", "Timeline / Next Event", "time and title over a slim progress track", "The next appointment or deadline.",
     '<div class="pv-tile"><div class="pv-tile-next"><span>14:00 Standup</span><progress class="pv-progress" value="30" max="100"></progress></div></div>'),
]


def cover_layouts():
    return {
        "what": "The nine cover recipes of a bar tile. Pick the one that fits the data; each keeps a stable footprint.",
        "settingsConvention": "Let the user choose among the covers with a settings property named coverLayout, a string enum of cover ids with a default.",
        "animationNote": "Tile markup stays the same within one state: every change of the pushed HTML rebuilds the tile and restarts its animations.",
        "layouts": [{
            "id": i, "name": n, "purpose": p, "whenToUse": w, "markup": m,
            "sizing": "Hugs its content; keep values in tabular digits so the width stays stable.",
            "animation": "Only the pv-eq bars move." if i == "headlineMotion" else "None beyond value changes with data-pv-tween.",
        } for i, n, p, w, m in COVERS],
    }


# (hook, what, example). The eight one-sentence descriptions hold no full stop followed by a space.
HOOKS = [
    ("data-pv-temporal", "Opt-in themed date or time field on an input of type date, time or datetime-local. Without it the system's own control stays.",
     '<input class="pv-input" type="date" data-field="due" data-pv-temporal>'),
    ("data-pv-copy", "A button that copies the text of the element its selector names, within the plugin's own tile. It shows is-copied for a moment afterwards.",
     '<code id="token">abc123</code><button type="button" class="pv-copy" data-pv-copy="#token" aria-label="Copy"><span data-lucide="copy"></span></button>'),
    ("data-pv-number", "A wrapper around a number input with step-down and step-up buttons that respect min, max and step and disable themselves at the bounds",
     '<div class="pv-number" data-pv-number><button type="button" class="pv-number__btn" aria-label="Less">-</button><input class="pv-input" type="number" min="0" max="10" data-field="n"><button type="button" class="pv-number__btn" aria-label="More">+</button></div>'),
    ("data-pv-password-toggle", "A button that flips its password input between hidden and plain text and mirrors the state into aria-pressed",
     '<div class="pv-password"><input class="pv-input" type="password" data-field="key"><button type="button" class="pv-password__toggle" data-pv-password-toggle aria-label="Show"><span class="pv-password__eye-on" data-lucide="eye"></span><span class="pv-password__eye-off" data-lucide="eye-off"></span></button></div>'),
    ("data-pv-range", "A wrapper around a range input that paints the accent fill up to the thumb and shows the value in a bubble. The value travels as a string like any field.",
     '<div class="pv-range-wrap" data-pv-range><input class="pv-range" type="range" min="0" max="100" data-field="volume"><span class="pv-range-wrap__bubble"></span></div>'),
    ("data-pv-dualrange", "A wrapper around two range inputs (from, to), cross-clamped, with the band between them painted and both values shown. Each input keeps its own data-field.",
     '<div class="pv-dualrange" data-pv-dualrange><input type="range" data-field="from"><input type="range" data-field="to"><div class="pv-dualrange__values"></div></div>'),
    ("data-pv-compare", "A before-and-after image slider driven by the range input inside it",
     '<div class="pv-compare" data-pv-compare><img class="pv-compare__img pv-compare__img--before" src="pv-asset:before.png" alt=""><img class="pv-compare__img" src="pv-asset:after.png" alt=""><input class="pv-compare__range" type="range"></div>'),
    ("data-pv-sort", "On a table header cell: makes the column sortable. Numbers sort as numbers, the rest as text.",
     '<th data-pv-sort>Size</th>'),
    ("data-pv-filter", "On a search input: hides the rows of the named table that do not contain the query. The count and empty parts show the result.",
     '<input class="pv-input" type="search" data-pv-filter="#files">'),
    ("data-pv-dropdown", "A toggle button and a menu: the toggle opens it, any other click or Escape closes it, aria-expanded follows",
     '<div class="pv-dropdown" data-pv-dropdown><button type="button" class="pv-btn">More</button><div class="pv-dropdown__menu"><button type="button" class="pv-dropdown__item" data-action="rename">Rename</button></div></div>'),
    ("data-pv-menubar", "Around several dropdowns: hovering another trigger moves an open menu there, arrow keys walk triggers and items",
     '<div class="pv-menubar" data-pv-menubar><div class="pv-dropdown" data-pv-dropdown><button type="button" class="pv-menubar__trigger">File</button><div class="pv-dropdown__menu">…</div></div></div>'),
    ("data-pv-context", "A wrapper whose right-click opens the context menu inside it at the cursor, kept inside the window. Its items are ordinary action buttons.",
     '<div data-pv-context><span>Item</span><div class="pv-context-menu"><button type="button" class="pv-dropdown__item" data-action="delete">Delete</button></div></div>'),
    ("data-pv-command", "On a dialog: turns it into a filtering command palette. Typing filters the items, Enter runs the highlighted one.",
     '<dialog class="pv-command" data-pv-command><input class="pv-command__input" placeholder="Search"><div class="pv-command__list"><button type="button" class="pv-command__item" data-action="open">Open</button></div></dialog>'),
    ("data-pv-lightbox", "Around a gallery: each linked image opens full size in a dialog with previous and next, a counter and arrow-key navigation",
     '<div class="pv-lightbox-grid" data-pv-lightbox><a class="pv-lightbox-grid__item" href="pv-asset:full/a.jpg"><img src="pv-asset:thumbs/a.jpg" alt="A"></a></div>'),
    ("data-pv-multiselect", "A toggle and a panel of native checkboxes: checked boxes become removable pills. Each checkbox keeps its own data-field.",
     '<div class="pv-multiselect" data-pv-multiselect><button type="button" class="pv-multiselect__toggle">Tags</button><div class="pv-multiselect__panel"><label class="pv-multiselect__option"><input type="checkbox" data-field="tag-work">Work</label></div></div>'),
    ("data-pv-taginput", "Chips plus an inline text input. Enter or a comma turns the text into a chip.",
     '<div class="pv-taginput" data-pv-taginput><input class="pv-taginput__input" data-field="tags"></div>'),
    ("data-pv-otp", "Around single-character inputs: typing advances, Backspace walks back, a paste fills the whole group",
     '<div class="pv-otp" data-pv-otp><input class="pv-otp__slot" maxlength="1"><input class="pv-otp__slot" maxlength="1"><input class="pv-otp__slot" maxlength="1"></div>'),
    ("data-pv-combobox", "An input with its datalist: a themed, filtering list box replaces the system's popup. The typed value is the field value.",
     '<div class="pv-combobox-field" data-pv-combobox><input class="pv-input" list="cities" data-field="city"><datalist id="cities"><option value="Berlin"></option></datalist></div>'),
    ("data-pv-native", "Explicit opt-out for a select, which stays the system control. Use it where the themed list would not fit.",
     '<select class="pv-select" data-pv-native data-field="unit"><option>GB</option></select>'),
    ("data-pv-datepicker", "A field around an input: opens a themed calendar and writes the date as YYYY-MM-DD. The input stays the field.",
     '<div class="pv-datepicker-field" data-pv-datepicker><input class="pv-input" data-field="day"></div>'),
    ("data-pv-daterange", "A field around two inputs: two picks fill start and end, in order, and the calendar marks the span",
     '<div class="pv-daterange" data-pv-daterange><input class="pv-input" data-field="start"><span class="pv-daterange__sep">–</span><input class="pv-input" data-field="end"></div>'),
    ("data-pv-countdown", "Counts down to the ISO date-time in the attribute, once per second, without a re-render. Elements carrying data-pv-countdown-part (days, hours, minutes, seconds) get two-digit values; at zero the root gets is-done and an element carrying data-pv-countdown-done is shown.",
     '<div class="pv-countdown" data-pv-countdown="2030-01-01T00:00:00Z"><span class="pv-countdown__segment"><span class="pv-countdown__value" data-pv-countdown-part="hours">00</span><span class="pv-countdown__label">h</span></span><span class="pv-countdown__segment"><span class="pv-countdown__value" data-pv-countdown-part="minutes">00</span><span class="pv-countdown__label">m</span></span><span class="pv-countdown__done" data-pv-countdown-done hidden>Now</span></div>'),
    ("data-pv-tween", "Counts a changed number up or down instead of jumping: the first plain number in the element's text moves from the last shown value to the new one, honouring reduced motion; the first render shows the value directly. Give several tweened numbers on one surface a data-pv-key each.",
     '<span data-pv-tween data-pv-key="cpu">12%</span>'),
    ("data-pv-key", "A stable identity for remembered values when one surface holds several donuts, progress fills or tweened numbers. Keep it the same across renders.",
     '<div class="pv-gauge" data-chart="donut" data-value="64" data-pv-key="disk"></div>'),
]


def behaviour():
    return {
        "what": "The behaviour hooks the shell implements, so that a plugin ships no script of its own.",
        "stateNote": "The hooks keep no state of their own: a re-render of changed HTML resets them, while identical HTML and user-edited form values survive.",
        "hooks": [{"hook": h, "what": w, "example": e} for h, w, e in HOOKS],
    }


def contract(core_entries):
    tables = markup_tables()
    return {
        "version": 1,
        "sections": SECTIONS,
        "designRules": DESIGN_RULES,
        "bestPractices": BEST_PRACTICES,
        "classes": core_entries,
        "classCategories": CLASS_CATEGORIES,
        "icons": sorted(tables["icons"]),
        "iconsUsage": ICONS_USAGE,
        "charts": CHARTS,
        "conventions": {k: {"attribute": a, "usage": u, "example": e} for k, (a, u, e) in CONVENTIONS.items()},
        "renderTargets": RENDER_TARGETS,
        "sanitizer": sanitizer(tables),
        "media": media(tables),
        "formContract": FORM_CONTRACT,
        "branding": BRANDING,
        "tileChrome": TILE_CHROME,
        "snippets": SNIPPETS,
        "tileSizing": TILE_SIZING,
        "coverLayouts": cover_layouts(),
        "behaviour": behaviour(),
    }
