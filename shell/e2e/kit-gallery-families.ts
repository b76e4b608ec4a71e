// Gallery sections of the fields, surfaces, data displays, overlays, disclosures, feedback, charts
// and tile covers (their measures are in kit-gallery-family-measures.ts). Overlay frames carry a
// transform, so fixed panels stay inside them.
import type { Sample } from './kit-gallery-dom';

const svgImage = (fill: string) =>
  `data:image/svg+xml,${encodeURIComponent(`<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 6 4"><rect width="6" height="4" fill="${fill}"/><circle cx="4.4" cy="1.2" r="0.6" fill="#fff8"/></svg>`)}`;
const icon = `<svg viewBox="0 0 10 10" width="10" height="10"><circle cx="5" cy="5" r="4" fill="currentColor"/></svg>`;
const overlayFrame = (height: number) => `transform: translateZ(0); height: ${height}px; overflow: hidden`;

// A month of days: the 3rd to the 6th a range, the 14th today and selected.
function month(): string {
  const days = Array.from({ length: 35 }, (_, i) => i - 2);
  const weeks: string[] = [];
  for (let w = 0; w < 5; w++) {
    const cells = days.slice(w * 7, w * 7 + 7).map((d) => {
      if (d < 1 || d > 30) return `<button class="pv-datepicker__day pv-datepicker__day--outside" tabindex="-1">${d < 1 ? 30 + d : d - 30}</button>`;
      const range = d === 3 ? ' is-range-start' : d === 6 ? ' is-range-end' : d > 3 && d < 6 ? ' is-in-range' : '';
      const attrs = d === 14 ? ' aria-current="date" aria-selected="true"' : d === 3 || d === 6 ? ' aria-selected="true"' : d === 29 ? ' disabled' : '';
      return `<button class="pv-datepicker__day${range}"${attrs}>${d}</button>`;
    });
    weeks.push(`<div class="pv-datepicker__week">${cells.join('')}</div>`);
  }
  const weekdays = ['Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa', 'Su'].map((d) => `<span class="pv-datepicker__weekday">${d}</span>`).join('');
  return `<div class="pv-datepicker__header"><button class="pv-datepicker__nav pv-datepicker__nav--prev" aria-label="Previous month"></button>
    <span class="pv-datepicker__title">June 2026</span><button class="pv-datepicker__nav pv-datepicker__nav--next" aria-label="Next month"></button></div>
    <div class="pv-datepicker__grid"><div class="pv-datepicker__weekdays">${weekdays}</div>${weeks.join('')}</div>`;
}

const rows = (n: number) =>
  Array.from({ length: n }, (_, i) => `<tr><td>host-${i + 1}</td><td class="pv-table__num">${(i * 37) % 100}%</td></tr>`).join('');

export const FAMILY_SECTIONS: Record<string, Sample[]> = {
  fields: [
    {
      id: 'fields-stack',
      target: 'flyout',
      width: 300,
      html: `<div class="pv-field-stack"><label class="pv-field__label" for="name">Name</label><input id="name" class="pv-input" required placeholder="Required">
        <p class="pv-field__hint">Shown in the tile's tooltip.</p><p class="pv-field__error">Enter a name.</p></div>
        <div class="pv-field-stack"><label class="pv-field__label" for="port">Port</label><input id="port" class="pv-input" aria-invalid="true" value="99999">
        <p class="pv-field__error">Use a port from 1 to 65535.</p></div>
        <div class="pv-field"><input class="pv-input" aria-label="Search" placeholder="Search"><button class="pv-btn">Go</button></div>
        <div class="pv-input-group"><span class="pv-input-group__addon">https://</span><input class="pv-input" aria-label="Host" value="example.org"><button class="pv-btn">Open</button></div>
        <textarea class="pv-textarea" aria-label="Notes" placeholder="Notes"></textarea>
        <div class="pv-password"><input class="pv-input" type="password" aria-label="Password" value="secret">
        <button class="pv-password__toggle" aria-pressed="false" aria-label="Show password"><svg class="pv-password__eye-on" viewBox="0 0 10 10">
        <ellipse cx="5" cy="5" rx="4" ry="2.5" fill="none" stroke="currentColor"/></svg><svg class="pv-password__eye-off" viewBox="0 0 10 10"><path d="M1 1l8 8" stroke="currentColor"/></svg></button></div>`,
    },
    {
      id: 'fields-compound',
      target: 'flyout',
      width: 320,
      html: `<div class="pv-otp"><input class="pv-otp__slot" aria-label="Digit 1" value="4"><input class="pv-otp__slot" aria-label="Digit 2" value="2">
        <input class="pv-otp__slot" aria-label="Digit 3"><input class="pv-otp__slot" aria-label="Digit 4"></div>
        <div class="pv-number"><button class="pv-number__btn" tabindex="-1" aria-hidden="true">−</button><input type="number" aria-label="Count" value="3">
        <button class="pv-number__btn" tabindex="-1" aria-hidden="true">+</button></div>
        <div class="pv-taginput"><span class="pv-chip">cpu <button class="pv-chip__close" aria-label="Remove cpu">×</button></span>
        <input class="pv-taginput__input" aria-label="Tags" placeholder="Add a tag"></div>
        <div class="pv-multiselect is-open" style="margin-block-end: 7rem"><span class="pv-chip pv-multiselect__pill">Disk <button class="pv-multiselect__remove" aria-label="Remove Disk">×</button></span>
        <button class="pv-multiselect__toggle" aria-expanded="true"><span class="pv-multiselect__placeholder">Pick sensors</span></button>
        <div class="pv-multiselect__panel"><label class="pv-check pv-multiselect__option"><input type="checkbox" checked> Disk</label>
        <label class="pv-check pv-multiselect__option"><input type="checkbox"> Network</label></div></div>
        <div class="pv-multiselect"><button class="pv-multiselect__toggle"><span class="pv-multiselect__placeholder">Pick sensors</span></button></div>`,
    },
    {
      id: 'fields-selects',
      target: 'flyout',
      width: 300,
      html: `<select class="pv-select" aria-label="Plain"><option>Every minute</option><option selected>Every hour</option></select>
        <select class="pv-select" data-pv-native aria-label="Native"><option>Native picker</option></select>
        <select class="pv-select" multiple aria-label="Several"><option>One</option><option>Two</option></select>
        <div class="pv-select-shell" data-open style="margin-block-end: 8.5rem"><select class="pv-select pv-select-source" aria-hidden="true" tabindex="-1"><option>Light</option></select>
        <button class="pv-select-trigger" aria-expanded="true">Light</button>
        <ul class="pv-select-list" role="listbox" data-open><li class="pv-select-group" role="group" aria-label="Themes">
        <div class="pv-select-option" role="option" aria-selected="true">Light</div><div class="pv-select-option" role="option" data-active>Dark</div></li>
        <li class="pv-select-group" role="group" aria-label="Other"><div class="pv-select-option" role="option" aria-disabled="true">High contrast</div></li></ul></div>
        <div class="pv-combobox-field"><input class="pv-input pv-combobox" aria-label="City" value="Ber">
        <ul class="pv-combobox__list is-open"><li class="pv-combobox__option is-active">Berlin</li><li class="pv-combobox__option">Bern</li></ul></div>`,
    },
    {
      id: 'fields-dates',
      target: 'flyout',
      width: 330,
      html: `<div class="pv-cluster"><input class="pv-input" type="date" aria-label="Day" value="2026-06-14" style="inline-size: auto">
        <input class="pv-input" type="time" aria-label="Time" value="09:30" style="inline-size: auto"></div>
        <div class="pv-datepicker">${month()}</div>
        <div class="pv-daterange"><input class="pv-input" aria-label="From" value="2026-06-03"><span class="pv-daterange__sep">–</span><input class="pv-input" aria-label="To" value="2026-06-06"></div>
        <div class="pv-temporal"><input class="pv-temporal-source" type="datetime-local" aria-hidden="true" tabindex="-1">
        <button class="pv-temporal-date-trigger" aria-expanded="true">14 June 2026</button><button class="pv-temporal-time-trigger">09:30</button>
        <button class="pv-temporal-clear" aria-label="Clear">×</button>
        <div class="pv-datepicker-field is-open"><div class="pv-datepicker pv-datepicker--anchored">${month()}</div></div>
        <div class="pv-temporal-time" hidden><label class="pv-temporal-unit">Hour<input class="pv-input" value="09"></label>
        <label class="pv-temporal-unit">Minute<input class="pv-input" value="30"></label><button class="pv-btn pv-temporal-apply">Apply</button></div>
        <p class="pv-temporal-error" hidden>Pick a time.</p></div>`,
    },
  ],
  surfaces: [
    {
      id: 'surfaces-cards',
      target: 'flyout',
      width: 360,
      rootStyle: '--pv-bar-opacity: 60%',
      html: `<div class="pv-card"><img class="pv-card__media" alt="" src="${svgImage('#3b4a6b')}"><div class="pv-card__body">
        <div class="pv-card__header"><span class="pv-card__icon">${icon}</span><span class="pv-card__title">Backups</span></div>
        <p class="pv-card__text">Last run an hour ago.</p><button class="pv-btn pv-btn--sm">Run now</button></div>
        <div class="pv-card__footer"><span class="pv-badge">3 jobs</span></div></div>
        <div class="pv-card pv-card--accent">Accent card</div><div class="pv-card pv-card--interactive">Interactive card</div>
        <div class="pv-card pv-card--soft">Soft card</div><div class="pv-card pv-card--laser">Laser card</div>
        <div class="pv-cluster"><label class="pv-card pv-card--selectable"><input class="pv-sr-only" type="radio" name="plan" checked>Daily
        <span class="pv-card__checked-cue">Selected</span></label><label class="pv-card pv-card--selectable"><input class="pv-sr-only" type="radio" name="plan">Weekly
        <span class="pv-card__checked-cue">Select</span></label></div>`,
    },
    {
      id: 'surfaces-grid',
      target: 'flyout',
      width: 420,
      html: `<div class="pv-card-grid" style="inline-size: 25rem"><div class="pv-card"><img class="pv-card__media" alt="" src="${svgImage('#4a6b3b')}">
        <div class="pv-card__body">Narrow grid</div></div></div>
        <div class="pv-hero"><h3>Hero</h3><p class="pv-muted">On the accent</p></div>
        <div class="pv-tip">${icon}<span>Drag a tile to reorder it.</span></div>
        <div class="pv-empty"><div class="pv-empty__icon">☁</div><div class="pv-empty__title">No backups</div><p class="pv-empty__text">Runs appear here.</p></div>
        <ol class="pv-timeline"><li><span class="pv-timeline__time">09:00</span><span class="pv-timeline__title">Started</span></li>
        <li><span class="pv-timeline__time">09:04</span><span class="pv-timeline__title">Done</span></li></ol>`,
    },
    {
      id: 'surfaces-content',
      target: 'flyout',
      width: 360,
      html: `<figure class="pv-quote"><blockquote class="pv-quote__text">Small tools, sharp edges.</blockquote><figcaption class="pv-quote__cite">A user</figcaption></figure>
        <figure class="pv-quote pv-quote--center pv-quote--plain"><blockquote class="pv-quote__text">Centred and plain.</blockquote><figcaption class="pv-quote__cite">Another</figcaption></figure>
        <div class="pv-alert"><span class="pv-alert__icon">i</span><div><div class="pv-alert__title">Update ready</div><p class="pv-alert__text">Restart to apply it.</p></div></div>
        <div class="pv-alert pv-alert--danger"><span class="pv-alert__icon">!</span><div><div class="pv-alert__title">Disk full</div><p class="pv-alert__text">Free some space.</p></div></div>
        <div class="pv-alert pv-alert--ok"><span class="pv-alert__icon">✓</span><div class="pv-alert__title">Saved</div></div>
        <figure class="pv-code"><div class="pv-code__header"><span class="pv-code__lang">json</span><span class="pv-code__title">tile.json</span>
        <button class="pv-btn pv-btn--sm pv-copy" aria-label="Copy"></button></div><pre class="pv-code__body"><code>{ "id": "disk", "interval": 60 }</code></pre></figure>
        <figure class="pv-code pv-code--invert pv-code--wrap"><pre class="pv-code__body"><code>a long line that wraps instead of scrolling sideways in the panel</code></pre></figure>`,
    },
    {
      id: 'surfaces-chat',
      target: 'flyout',
      width: 340,
      html: `<div class="pv-chat"><div class="pv-chat__message"><span class="pv-avatar pv-avatar--sm">AB</span><div class="pv-chat__body">
        <div class="pv-chat__meta"><span class="pv-chat__author">Ada</span><span>09:12</span></div><div class="pv-chat__bubble">Is the backup done?</div></div></div>
        <div class="pv-chat__message pv-chat__message--self"><div class="pv-chat__body"><div class="pv-chat__bubble">Yes, four minutes ago.</div>
        <span class="pv-chat__status">Read</span></div></div>
        <div class="pv-chat__message"><div class="pv-chat__body"><div class="pv-chat__bubble"><span class="pv-chat__typing"><span></span><span></span><span></span></span></div></div></div></div>`,
    },
    {
      id: 'surfaces-data',
      target: 'flyout',
      width: 360,
      html: `<div class="pv-cluster"><div class="pv-stat"><span class="pv-stat__value">42%</span><span class="pv-stat__label">CPU</span>
        <span class="pv-stat__delta pv-stat__delta--up">+3%</span></div><div class="pv-stat pv-stat--center"><span class="pv-stat__value">7</span>
        <span class="pv-stat__label">Jobs</span><span class="pv-stat__delta pv-stat__delta--down">−2</span></div></div>
        <div class="pv-kpi-grid"><div class="pv-kpi"><span class="pv-kpi-label">Free</span><span class="pv-kpi-value">118 GB</span></div>
        <div class="pv-kpi"><span class="pv-kpi-label">Used</span><span class="pv-kpi-value">394 GB</span></div></div>
        <ul class="pv-list"><li class="pv-row pv-active">Active row</li><li class="pv-row">Plain row</li><li class="pv-list__item">Library item</li></ul>
        <div class="pv-list pv-list--interactive"><button class="pv-list__item">Open settings</button><button class="pv-list__item">Check for updates</button></div>
        <div class="pv-cluster"><span class="pv-avatar pv-avatar--sm">S</span><span class="pv-avatar">MD</span><span class="pv-avatar pv-avatar--lg">LG</span>
        <span class="pv-avatar-group"><span class="pv-avatar pv-avatar--sm">A</span><span class="pv-avatar pv-avatar--sm">B</span><span class="pv-avatar pv-avatar--sm">C</span></span>
        <span class="pv-kbd">Ctrl</span><span class="pv-kbd">K</span></div>
        <div class="pv-cluster"><span class="pv-badge">plain</span><span class="pv-badge pv-badge--ok">ok</span><span class="pv-badge pv-badge--warn">warn</span>
        <span class="pv-badge pv-badge--danger">danger</span><span class="pv-badge pv-badge--info">info</span><span class="pv-badge pv-badge--accent">accent</span>
        <span class="pv-badge pv-badge-success">success</span><span class="pv-badge pv-badge-warning">warning</span><span class="pv-badge pv-badge-danger">danger</span>
        <span class="pv-badge pv-badge-info">info</span><span class="pv-badge pv-badge-accent">accent</span><span class="pv-icon-badge">${icon}</span>
        <span class="pv-badge-anchor"><button class="pv-btn pv-btn--sm">Inbox</button><span class="pv-data-badge">4</span></span>
        <span class="pv-badge-anchor"><button class="pv-btn pv-btn--sm">Alerts</button><span class="pv-data-badge pv-data-badge-dot"></span></span></div>
        <div class="pv-cluster"><span class="pv-indicator"><span class="pv-avatar">ID</span><span class="pv-indicator__dot"></span></span>
        <span class="pv-indicator pv-indicator--ring pv-indicator--danger"><button class="pv-btn pv-btn--icon" aria-label="Mail">${icon}</button><span class="pv-indicator__count">12</span></span>
        <span class="pv-indicator pv-indicator--bottom pv-indicator--ok"><span class="pv-avatar pv-avatar--sm">OK</span><span class="pv-indicator__dot"></span></span>
        <span lang="ar" dir="rtl" class="pv-indicator"><span class="pv-avatar">ع</span><span class="pv-indicator__dot"></span></span></div>`,
    },
    {
      id: 'surfaces-tables',
      target: 'flyout',
      width: 380,
      html: `<div class="pv-table-wrap"><table class="pv-table pv-table--sticky"><thead><tr><th>Host</th><th class="pv-table__num">Load</th></tr></thead>
        <tbody>${rows(40)}</tbody></table></div>
        <div class="pv-table-wrap"><table class="pv-table pv-table--striped pv-table--hover"><thead><tr><th data-pv-sort aria-sort="ascending"><button class="pv-table__sort">Name</button></th>
        <th data-pv-sort><button class="pv-table__sort">Size</button></th></tr></thead><tbody>
        <tr><td><span class="pv-table__person"><span class="pv-avatar pv-avatar--sm">A</span>Ada</span></td><td class="pv-table__num">4 KB</td></tr>
        <tr><td>b.txt</td><td class="pv-table__num">9 KB</td></tr><tr><td>c.txt</td><td class="pv-table__num">1 KB</td></tr></tbody></table></div>
        <div class="pv-table-wrap"><table class="pv-table pv-table--editable pv-table--spotlight"><tbody><tr><td><input class="pv-table__input" aria-label="Name" value="disk"></td><td>editable</td></tr>
        <tr><td>other</td><td>row</td></tr></tbody></table></div>
        <p class="pv-table-filter__count">2 of 3</p><p class="pv-table-filter__empty">No row matches.</p>`,
    },
    {
      id: 'surfaces-media',
      target: 'flyout',
      width: 360,
      html: `<ul class="pv-tree"><li><details class="pv-tree__dir" open><summary>${icon}src</summary><ul class="pv-tree__group">
        <li><a class="pv-tree__leaf" aria-current="page" href="#main">${icon}main.py</a></li><li><button class="pv-tree__leaf">${icon}util.py</button></li></ul></details></li>
        <li><details class="pv-tree__dir"><summary>docs</summary><ul class="pv-tree__group"><li><a class="pv-tree__leaf" href="#r">readme.md</a></li></ul></details></li></ul>
        <div class="pv-compare" style="--pv-compare-pos: 30%"><img class="pv-compare__img pv-compare__img--before" alt="before" src="${svgImage('#6b3b4a')}">
        <img class="pv-compare__img" alt="after" src="${svgImage('#3b6b5a')}"><span class="pv-compare__divider"></span>
        <span class="pv-compare__label pv-compare__label--before">Before</span><span class="pv-compare__label">After</span>
        <input class="pv-compare__range" type="range" min="0" max="100" value="30" aria-label="Compare"></div>
        <img class="pv-media pv-media-cover" alt="" src="${svgImage('#3b4a6b')}">
        <div class="pv-lightbox-grid"><a class="pv-lightbox-grid__item" href="#1"><img alt="one" src="${svgImage('#4a3b6b')}"></a>
        <a class="pv-lightbox-grid__item" href="#2"><img alt="two" src="${svgImage('#6b5a3b')}"></a></div>`,
    },
  ],
  overlays: [
    {
      id: 'overlays-modal',
      target: 'flyout',
      width: 420,
      frameStyle: overlayFrame(300),
      rootStyle: '--pv-bar-opacity: 60%',
      html: `<div class="pv-card">Card behind</div><dialog class="pv-modal" open><div class="pv-modal__header"><h3 class="pv-modal__title">Delete theme?</h3>
        <button class="pv-close" aria-label="Close">×</button></div><div class="pv-modal__body">The file is removed from the themes folder.</div>
        <div class="pv-modal__footer"><button class="pv-btn">Cancel</button><button class="pv-btn pv-btn--danger">Delete</button></div></dialog>`,
    },
    {
      id: 'overlays-alert',
      target: 'flyout',
      width: 420,
      frameStyle: overlayFrame(260),
      html: `<dialog class="pv-modal pv-modal--alert" open><div class="pv-modal__header"><span class="pv-modal__icon">${icon}</span>
        <h3 class="pv-modal__title">Restart now?</h3></div><div class="pv-modal__body">Open flyouts close.</div>
        <div class="pv-modal__footer"><button class="pv-btn">Later</button><button class="pv-btn pv-btn--primary">Restart</button></div></dialog>`,
    },
    {
      id: 'overlays-drawer',
      target: 'flyout',
      width: 360,
      frameStyle: overlayFrame(260),
      html: `<p>Behind the drawer</p><dialog class="pv-drawer" open><div class="pv-drawer__header"><h3 class="pv-drawer__title">Filters</h3><button class="pv-close" aria-label="Close">×</button></div>
        <div class="pv-drawer__body">Drawer body</div><div class="pv-drawer__footer"><button class="pv-btn pv-btn--primary">Apply</button></div></dialog>`,
    },
    {
      id: 'overlays-sheet',
      target: 'flyout',
      width: 360,
      frameStyle: overlayFrame(260),
      html: `<dialog class="pv-drawer pv-drawer--bottom" open><div class="pv-drawer__header"><h3 class="pv-drawer__title">Sheet</h3></div>
        <div class="pv-drawer__body">${'<p>Sheet line</p>'.repeat(60)}</div></dialog>`,
    },
    {
      id: 'overlays-menus',
      target: 'flyout',
      width: 420,
      frameStyle: overlayFrame(470),
      html: `<div class="pv-cluster" style="margin-block-end: 6.5rem"><div class="pv-dropdown is-open"><button class="pv-btn">Actions</button>
        <div class="pv-dropdown__menu pv-dropdown__menu--draw" role="menu"><button class="pv-dropdown__item">${icon}Rename<span class="pv-dropdown__kbd">F2</span></button>
        <div class="pv-dropdown__divider"></div><button class="pv-dropdown__item pv-dropdown__item--danger">Delete</button></div></div>
        <div class="pv-dropdown"><button class="pv-btn">Closed</button><div class="pv-dropdown__menu pv-dropdown__menu--right"><button class="pv-dropdown__item">Hidden</button></div></div>
        <div class="pv-popover is-open" style="margin-inline-start: auto"><button class="pv-btn">Popover</button><div class="pv-popover__card pv-popover__card--right">
        <div class="pv-popover__title">Sync</div><p class="pv-popover__body">Last synced a minute ago.</p></div></div></div>
        <div class="pv-cluster" style="margin-block-end: 2.5rem"><div class="pv-hover-card is-open"><button class="pv-btn">Hover</button><div class="pv-hover-card__card">A hover card</div></div>
        <div class="pv-hover-card"><button class="pv-btn">Delayed</button><div class="pv-hover-card__card">Shown after a delay</div></div></div>
        <div data-pv-context style="block-size: 9rem; margin-block-start: 7rem; border: 1px dashed var(--pv-edge)">
        <div class="pv-dropdown__menu pv-context-menu is-open" style="--pv-context-x: 120px; --pv-context-y: 40px"><button class="pv-dropdown__item">Copy</button></div></div>
        <button class="pv-btn" popovertarget="native-pop">Native popover</button>
        <div class="pv-popover__card" id="native-pop" popover><div class="pv-popover__title">Native</div><p class="pv-popover__body">Anchored when the engine can.</p></div>`,
    },
    {
      id: 'overlays-command',
      target: 'flyout',
      width: 460,
      frameStyle: overlayFrame(300),
      html: `<dialog class="pv-modal pv-command" open><div class="pv-command__header">${icon}<input class="pv-command__input" aria-label="Command" placeholder="Type a command"></div>
        <div class="pv-command__list"><div class="pv-command__heading">Tiles</div><button class="pv-command__item is-active">${icon}Add a tile</button>
        <button class="pv-command__item">Remove a tile</button><button class="pv-command__item" hidden>Hidden</button></div>
        <p class="pv-command__empty">Nothing matches.</p></dialog>`,
    },
    {
      id: 'overlays-lightbox',
      target: 'flyout',
      width: 420,
      frameStyle: `${overlayFrame(300)}; --pv-lightbox-size: 14rem`,
      html: `<dialog class="pv-lightbox" open style="--pv-lightbox-size: 12rem"><figure class="pv-lightbox__figure"><img class="pv-lightbox__img" alt="" src="${svgImage('#3b4a6b')}">
        <figcaption class="pv-lightbox__caption">The second picture of six.</figcaption></figure><button class="pv-lightbox__close" aria-label="Close">×</button>
        <button class="pv-lightbox__nav pv-lightbox__nav--prev" aria-label="Previous"></button><button class="pv-lightbox__nav pv-lightbox__nav--next" aria-label="Next"></button>
        <span class="pv-lightbox__counter">2/6</span></dialog>`,
    },
    {
      id: 'overlays-toasts',
      target: 'flyout',
      width: 300,
      frameStyle: overlayFrame(240),
      html: `<div class="pv-toaster"><div class="pv-toast pv-toast--ok"><div><div class="pv-toast__title">Saved</div><p class="pv-toast__text">Theme written.</p></div>
        <button class="pv-toast__close" aria-label="Dismiss">×</button></div><div class="pv-toast pv-toast--danger"><div class="pv-toast__title">Failed</div></div>
        <div class="pv-toast"><div class="pv-toast__title">Plain</div></div></div>`,
    },
  ],
  disclosure: [
    {
      id: 'disclosure-details',
      target: 'flyout',
      width: 340,
      html: `<div class="pv-accordion"><details class="pv-accordion-item" open><summary>Open panel</summary><div class="pv-accordion-item__body"><p>First line</p><p>Second line</p></div></details>
        <details class="pv-accordion-item"><summary>Closed panel</summary><div class="pv-accordion-item__body"><p>Hidden</p></div></details></div>
        <details class="pv-collapsible" open><summary>Collapsible</summary><div class="pv-collapsible__body">Body text</div></details>
        <details class="pv-spoiler"><summary class="pv-spoiler__toggle"><span class="pv-spoiler__more">Show more</span><span class="pv-spoiler__less">Show less</span>
        <svg class="pv-spoiler__chevron" viewBox="0 0 10 10"><path d="M2 4l3 3 3-3" fill="none" stroke="currentColor"/></svg></summary>
        <p class="pv-spoiler__content">${'A long paragraph that the spoiler clamps to three lines until it is opened. '.repeat(4)}</p></details>`,
    },
    {
      id: 'disclosure-feedback',
      target: 'flyout',
      width: 360,
      html: `<ol class="pv-stepper"><li class="pv-stepper__step is-done"><span class="pv-stepper__marker"></span><span class="pv-stepper__label">Pick</span></li>
        <li class="pv-stepper__step" aria-current="step"><span class="pv-stepper__marker"></span><span class="pv-stepper__label">Configure</span></li>
        <li class="pv-stepper__step"><span class="pv-stepper__marker"></span><span class="pv-stepper__label">Done</span></li></ol>
        <ol class="pv-stepper pv-stepper--vertical"><li class="pv-stepper__step is-done"><span class="pv-stepper__marker"></span><span class="pv-stepper__label">Downloaded</span></li>
        <li class="pv-stepper__step is-current"><span class="pv-stepper__marker"></span><span class="pv-stepper__label">Installing</span></li></ol>
        <progress class="pv-progress" max="100" value="40" aria-label="Progress"></progress><progress class="pv-progress" aria-label="Working"></progress>
        <div class="pv-progress" role="progressbar" aria-label="Plain"><span style="width: 30%"></span></div>
        <div class="pv-cluster"><span class="pv-spinner" role="status" aria-label="Loading"></span><span class="pv-skeleton">Loading placeholder</span></div>
        <div class="pv-countdown pv-countdown--boxed"><div class="pv-countdown__segment"><span class="pv-countdown__value">02</span><span class="pv-countdown__label">Hours</span></div>
        <div class="pv-countdown__segment"><span class="pv-countdown__value">15</span><span class="pv-countdown__label">Min</span></div></div>
        <div class="pv-countdown is-done"><div class="pv-countdown__segment"><span class="pv-countdown__value">00</span><span class="pv-countdown__label">Sec</span></div>
        <p class="pv-countdown__done">Time is up.</p></div>`,
    },
  ],
  charts: [
    {
      id: 'charts-bars',
      target: 'flyout',
      width: 360,
      html: `<div class="pv-chart-bars" data-grid data-axis data-unit="%">${[
        [50, 'half'],
        [100, 'full'],
        [0, 'zero'],
        [150, 'over'],
      ]
        .map(([v, l], i) => `<div class="pv-chart-bars__item${i === 1 ? ' pv-chart-bars__item--accent' : ''}" style="--pv-chart-value: ${v}">
          <div class="pv-chart-bars__bar"><span class="pv-chart-bars__value">${v}</span></div><span class="pv-chart-bars__label">${l}</span></div>`)
        .join('')}</div>
        <div class="pv-chart-bars pv-chart-narrow" style="inline-size: 240px">${Array.from({ length: 8 }, (_, i) => `<div class="pv-chart-bars__item" style="--pv-chart-value: ${20 + i * 10}">
          <div class="pv-chart-bars__bar"></div><span class="pv-chart-bars__label">c${i + 1}</span></div>`).join('')}</div>
        <div class="pv-chart-rows"><span class="pv-chart-rows__label">Disk</span><span class="pv-chart-rows__bar" style="--pv-chart-value: 40"></span><span class="pv-chart-rows__value">40%</span>
        <span class="pv-chart-rows__label">Memory</span><span class="pv-chart-rows__bar pv-chart-rows__bar--accent" style="--pv-chart-value: 75"></span><span class="pv-chart-rows__value">75%</span></div>`,
    },
    {
      id: 'charts-donut',
      target: 'flyout',
      width: 320,
      html: `<div class="pv-cluster"><div class="pv-chart-donut" style="--pv-chart-v1: 30; --pv-chart-v2: 20"><div class="pv-chart-donut__label">
        <span class="pv-chart-donut__value">50%</span><span class="pv-chart-donut__caption">used</span></div></div>
        <ul class="pv-chart-legend"><li class="pv-chart-legend__item">System <span class="pv-chart-legend__value">30%</span></li>
        <li class="pv-chart-legend__item" style="--pv-chart-color: var(--pv-chart-2)">Apps <span class="pv-chart-legend__value">20%</span></li></ul></div>
        <div class="pv-chart-bars is-empty"></div><div class="pv-chart-rows is-loading" aria-busy="true"><span class="pv-chart-rows__label">Busy</span>
        <span class="pv-chart-rows__bar" style="--pv-chart-value: 60"></span><span class="pv-chart-rows__value">60%</span></div>
        <div class="pv-cluster"><div class="pv-gauge"><svg viewBox="0 0 36 36"><circle cx="18" cy="18" r="15" fill="none" stroke="var(--pv-chart-track)" stroke-width="4"/>
        <circle class="pv-donut-fill" cx="18" cy="18" r="15" fill="none" stroke="currentColor" stroke-width="4" stroke-dasharray="94" stroke-dashoffset="40"/></svg>58</div>
        <div class="pv-spark" style="inline-size: 8rem"><svg viewBox="0 0 40 10" preserveAspectRatio="none"><polyline points="0,8 10,5 20,6 30,2 40,4" fill="none" stroke="currentColor"/></svg></div></div>`,
    },
    {
      id: 'charts-motion',
      target: 'flyout',
      width: 320,
      html: `<div class="pv-cluster"><span class="pv-eq"><span></span><span></span><span></span><span></span><span></span></span>
        <span class="pv-eq is-paused"><span></span><span></span><span></span><span></span><span></span></span></div>
        <svg class="pv-clock-face" viewBox="0 0 100 100" style="max-inline-size: 5rem"><circle class="pv-clock-dial" cx="50" cy="50" r="46"/>
        <line class="pv-clock-tick pv-active" x1="50" y1="8" x2="50" y2="14"/><line class="pv-clock-tick" x1="71" y1="13.6" x2="69" y2="17"/>
        <line class="pv-clock-hand" x1="50" y1="50" x2="50" y2="28"/><line class="pv-clock-hand pv-clock-minute" x1="50" y1="50" x2="74" y2="50"/>
        <line class="pv-clock-hand pv-clock-second" x1="50" y1="50" x2="50" y2="82"/><circle class="pv-clock-cap" cx="50" cy="50" r="3"/></svg>
        <span class="pv-marquee" style="max-inline-size: 8rem" data-marquee-overflow="true"><span class="pv-marquee-content" style="--marquee-distance: 60px">A title that is longer than its box</span></span>
        <div class="pv-rotator"><span class="pv-rotator-active">Shown</span><span>Waiting</span></div>
        <div class="pv-carousel"><div class="pv-card">Slide one</div><div class="pv-card">Slide two</div></div>`,
    },
  ],
};

// Tile covers, each in a bar tile host under the default theme.
export const TILE_COVERS: Array<{ id: string; html: string }> = [
  { id: 'tile-cover-line', html: `<div class="pv-tile"><span data-lucide="cpu">${icon}</span><span>42%</span></div>` },
  { id: 'tile-cover-stack', html: `<div class="pv-tile-stack"><span>42%</span><span>CPU load</span></div>` },
  { id: 'tile-cover-seg', html: `<div class="pv-tile-seg pv-tile-seg--fill"><span>CPU</span><span>42%</span></div>` },
  { id: 'tile-cover-split', html: `<div class="pv-tile-split"><div class="pv-tile-stack"><span>42%</span><span>CPU</span></div><div class="pv-tile-stack"><span>61%</span><span>RAM</span></div></div>` },
  { id: 'tile-cover-check', html: `<ul class="pv-tile-check"><li class="is-done">Backup</li><li>Update</li><li>Reboot</li></ul>` },
  { id: 'tile-cover-next', html: `<div class="pv-tile-next"><span>Standup in 5 min</span><div class="pv-progress"><span style="width: 70%"></span></div></div>` },
  { id: 'tile-cover-gauge', html: `<div class="pv-gauge"><svg viewBox="0 0 36 36"><circle cx="18" cy="18" r="15" fill="none" stroke="currentColor" stroke-width="4"/></svg>58</div>` },
];
