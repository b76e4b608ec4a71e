// Chromium tests of the kit's behaviours in plugin content, through PluginHtml in a real shadow
// root: placement, the top layer, focus, pointer capture, the clipboard and reduced motion, and
// the in-page measures that the WebKitGTK run repeats.
import { openPluginPage } from './plugin-html-tests.mjs';
import { behaviourProblems } from './kit-behaviour-expect.mjs';

async function open(context, viewport = { width: 900, height: 700 }) {
  const opened = await openPluginPage(context);
  await opened.page.setViewportSize(viewport);
  return opened;
}

const props = (html, extra = {}) => ({ pluginId: 'kit', tileId: 'main', target: 'flyout', html, ...extra });
const render = (page, id, html, extra) => page.evaluate(([i, p]) => window.pluginPage.render(i, p), [id, props(html, extra)]);
// Runs `fn(root, arg)` inside the page on the shadow root of the host `id`.
const inRoot = (page, id, fn, arg) =>
  page.evaluate(([i, source, a]) => new Function('root', 'arg', `return (${source})(root, arg)`)(window.pluginPage.shadow(i), a), [id, fn.toString(), arg]);
const box = (page, id, selector) =>
  inRoot(page, id, (root, s) => {
    const r = root.querySelector(s).getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2, left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  }, selector);

export function registerKitBehaviourTests(test) {
  test('kit behaviours: the in-page measures that WebKit repeats hold in Chromium', async ({ context, assert }) => {
    const { page, errors } = await open(context);
    const m = await page.evaluate(() => window.pluginPage.kitCheck());
    const problems = behaviourProblems(m);
    assert(problems.length === 0, problems.join('\n       '));
    assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
  });

  test('kit behaviours: a real paste fills six code slots, typed commas make chips, a copy reaches the clipboard', async ({ context, assert }) => {
    const { page, errors, base } = await open(context);
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(base).origin });
    await render(page, 'form', `<div data-pv-otp>${'<input maxlength="1">'.repeat(6)}</div>
      <div data-pv-taginput="tags"><input class="pv-taginput__input"></div>
      <button data-pv-copy-text="copied text">Copy</button>`);
    await page.evaluate(() => navigator.clipboard.writeText('12 34 56'));
    const slot = await box(page, 'form', '[data-pv-otp] input');
    await page.mouse.click(slot.x, slot.y);
    await page.keyboard.press('ControlOrMeta+V');
    const code = await inRoot(page, 'form', (root) => {
      const slots = [...root.querySelectorAll('[data-pv-otp] input')];
      return { values: slots.map((s) => s.value).join(''), focused: slots.indexOf(root.activeElement) };
    });
    assert(code.values === '123456' && code.focused === 5, `code ${JSON.stringify(code)}`);
    const tag = await box(page, 'form', '.pv-taginput__input');
    await page.mouse.click(tag.x, tag.y);
    await page.keyboard.type('a,b, c');
    const tags = await inRoot(page, 'form', (root) => ({
      chips: [...root.querySelectorAll('.pv-chip')].map((c) => c.firstChild.textContent),
      rest: root.querySelector('.pv-taginput__input').value,
      hidden: root.querySelector('input[type="hidden"]').value,
    }));
    assert(tags.chips.join() === 'a,b' && tags.rest.trim() === 'c' && tags.hidden === 'a,b', `tags ${JSON.stringify(tags)}`);
    const copy = await box(page, 'form', '[data-pv-copy-text]');
    await page.mouse.click(copy.x, copy.y);
    await page.waitForFunction(() => window.pluginPage.shadow('form').querySelector('[data-pv-copy-text]').classList.contains('is-copied'));
    assert((await page.evaluate(() => navigator.clipboard.readText())) === 'copied text', 'the copy button wrote the clipboard');
    assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
  });

  test('kit behaviours: the select list opens in the top layer 4 px below its trigger, keeps focus on it, and chooses by click and typeahead', async ({ context, assert }) => {
    const { page, errors } = await open(context);
    await render(page, 'select', `<label for="fruit">Fruit</label><select id="fruit" data-field="fruit">
      <option>Apple</option><option>Banana</option><option>Blueberry</option><option>Cherry</option></select>`);
    const trigger = await box(page, 'select', '.pv-select-trigger');
    await page.mouse.click(trigger.x, trigger.y);
    const opened = await inRoot(page, 'select', (root) => {
      const list = root.querySelector('.pv-select-list');
      const t = root.querySelector('.pv-select-trigger').getBoundingClientRect();
      const l = list.getBoundingClientRect();
      return { top: list.matches(':popover-open'), layer: list.hasAttribute('data-top-layer'), gap: l.top - t.bottom, left: l.left - t.left,
        focus: root.activeElement?.className, expanded: root.querySelector('.pv-select-trigger').getAttribute('aria-expanded') };
    });
    assert(opened.top && opened.layer && Math.abs(opened.gap - 4) < 1 && Math.abs(opened.left) < 1, `open list ${JSON.stringify(opened)}`);
    assert(opened.focus === 'pv-select-trigger' && opened.expanded === 'true', `focus and state ${JSON.stringify(opened)}`);
    const cherry = await box(page, 'select', '.pv-select-option[data-pv-index="3"]');
    await page.mouse.click(cherry.x, cherry.y);
    const chosen = await inRoot(page, 'select', (root) => ({
      value: root.querySelector('select').value, text: root.querySelector('.pv-select-trigger').textContent,
      open: root.querySelector('.pv-select-list').matches(':popover-open'), focus: root.activeElement?.className,
    }));
    assert(chosen.value === 'Cherry' && chosen.text === 'Cherry' && !chosen.open && chosen.focus === 'pv-select-trigger', `chosen ${JSON.stringify(chosen)}`);
    await page.keyboard.press('b');
    await page.keyboard.press('b');
    const typed = await inRoot(page, 'select', (root) => root.querySelector('select').value);
    assert(typed === 'Blueberry', `typeahead b, b chose ${typed}`);
    const label = await box(page, 'select', 'label');
    await page.mouse.click(label.x, label.y);
    assert(await inRoot(page, 'select', (root) => root.querySelector('.pv-select-shell').hasAttribute('data-open')), 'the label opens the list');
    await page.keyboard.press('Escape');
    assert(!(await inRoot(page, 'select', (root) => root.querySelector('.pv-select-shell').hasAttribute('data-open'))), 'Escape closes it');
    assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
  });

  test('kit behaviours: PageDown in a date picker, a keyboard context menu 8 px inside the window', async ({ context, assert }) => {
    const { page, errors } = await open(context);
    await render(page, 'dates', `<div data-pv-datepicker class="pv-datepicker-field"><input class="pv-input" value="2024-01-31" aria-label="Day"></div>
      <div data-pv-context style="position: fixed; right: 0; bottom: 0; width: 60px; height: 40px"><button id="inside">Area</button>
      <div class="pv-context-menu pv-dropdown__menu" role="menu" style="transition: none"><button role="menuitem">First entry of the menu</button><button role="menuitem">Second</button></div></div>`);
    const input = await box(page, 'dates', '[data-pv-datepicker] input');
    await page.mouse.click(input.x, input.y);
    await page.keyboard.press('Escape');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('PageDown');
    const day = await inRoot(page, 'dates', (root) => ({ active: root.activeElement?.getAttribute('data-date'), title: root.querySelector('.pv-datepicker__title').textContent }));
    assert(day.active === '2024-02-29' && day.title === 'February 2024', `after PageDown ${JSON.stringify(day)}`);
    await inRoot(page, 'dates', (root) => {
      const button = root.querySelector('#inside');
      button.focus();
      button.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, composed: true, cancelable: true, clientX: 0, clientY: 0 }));
    });
    const menu = await inRoot(page, 'dates', (root) => {
      const m = root.querySelector('.pv-context-menu');
      const r = m.getBoundingClientRect();
      return { open: m.classList.contains('is-open'), left: r.left, top: r.top, right: innerWidth - r.right, bottom: innerHeight - r.bottom,
        focus: root.activeElement?.textContent };
    });
    assert(menu.open && menu.focus === 'First entry of the menu', `menu open with focus: ${JSON.stringify(menu)}`);
    assert([menu.left, menu.top, menu.right, menu.bottom].every((d) => d >= 7.5), `8 px inside the window: ${JSON.stringify(menu)}`);
    await page.keyboard.press('Escape');
    const closed = await inRoot(page, 'dates', (root) => ({ open: root.querySelector('.pv-context-menu').classList.contains('is-open'), focus: root.activeElement?.id }));
    assert(!closed.open && closed.focus === 'inside', `closed, focus back: ${JSON.stringify(closed)}`);
    assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
  });

  test('kit behaviours: titles stay text, unknown icons draw a circle, charts and tweens; reduced motion shows the end value', async ({ context, assert }) => {
    const { page, errors } = await open(context);
    let dialogs = 0;
    page.on('dialog', (d) => {
      dialogs++;
      d.dismiss().catch(() => {});
    });
    const hostile = '<img src=x onerror=alert(1)>';
    const escaped = hostile.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');
    await render(page, 'enhance', `<span id="tip" title="${escaped}"></span><span data-lucide="no-such"></span><span data-lucide="circle"></span>
      <div data-pv-range><input type="range" min="0" max="100" value="40" aria-label="Level"></div>
      <div data-chart="sparkline" data-points="3,5,4" style="width: 100px; height: 32px"></div>`);
    const shown = await inRoot(page, 'enhance', (root) => {
      const [unknown, circle] = root.querySelectorAll('[data-lucide]');
      return {
        tooltip: root.querySelector('#tip').getAttribute('data-pv-tooltip'),
        title: root.querySelector('#tip').hasAttribute('title'),
        images: root.querySelectorAll('img').length,
        icon: unknown.innerHTML === circle.innerHTML && unknown.querySelector('svg').getAttribute('viewBox') === '0 0 24 24',
        fill: root.querySelector('[data-pv-range]').style.getPropertyValue('--pv-range-fill'),
        points: root.querySelector('polyline').getAttribute('points'),
      };
    });
    assert(shown.tooltip === hostile && !shown.title && shown.images === 0 && dialogs === 0, `title: ${JSON.stringify(shown)}`);
    assert(shown.icon && shown.fill === '40%' && shown.points === '0,30 50,2 100,16', `icon, range, sparkline: ${JSON.stringify(shown)}`);
    await render(page, 'tween', '<span data-pv-tween>48 min</span>', { memoryScope: 'load' });
    await page.evaluate(() => {
      window.__tween = [];
      const shadow = window.pluginPage.shadow('tween');
      new MutationObserver(() => {
        const el = shadow.querySelector('[data-pv-tween]');
        if (el) window.__tween.push(el.textContent);
      }).observe(shadow, { subtree: true, childList: true, characterData: true });
    });
    await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
    await render(page, 'tween', '<span data-pv-tween>52 min</span>', { memoryScope: 'load' });
    await page.waitForFunction(() => window.__tween.at(-1) === '52 min' && window.__tween.length > 3);
    const seen = await page.evaluate(() => [...new Set(window.__tween)]);
    assert(['49 min', '50 min', '51 min'].every((v) => seen.includes(v)), `tween values ${seen}`);
    // Another surface, so that no frame of the first tween is counted.
    await render(page, 'still', '<span data-pv-tween>48 min</span>', { memoryScope: 'still' });
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.evaluate(() => {
      window.__still = [];
      const shadow = window.pluginPage.shadow('still');
      new MutationObserver(() => window.__still.push(shadow.querySelector('[data-pv-tween]')?.textContent)).observe(shadow, { subtree: true, childList: true, characterData: true });
    });
    await render(page, 'still', '<span data-pv-tween>60 min</span>', { memoryScope: 'still' });
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const reduced = await page.evaluate(() => window.__still);
    assert(reduced.length > 0 && reduced.every((v) => v === '60 min'), `reduced motion jumps: ${reduced}`);
    assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
  });

  test('kit behaviours: rendering the same scope twice leaves one enhanced select and one set of pills', async ({ context, assert }) => {
    const { page, errors } = await open(context);
    const html = (n) => `<p>pass ${n}</p><select data-field="s"><option>A</option><option selected>B</option></select>
      <input type="time" data-pv-temporal value="09:30" aria-label="At">
      <div data-pv-multiselect><button class="pv-multiselect__toggle"><span class="pv-multiselect__placeholder">Tags</span></button>
      <div class="pv-multiselect__panel"><label><input type="checkbox" data-field="x" checked> One</label><label><input type="checkbox" checked> Two</label></div></div>`;
    for (const n of [1, 1, 2]) await render(page, 'twice', html(n));
    const counts = await inRoot(page, 'twice', (root) => ({
      shells: root.querySelectorAll('.pv-select-shell').length, triggers: root.querySelectorAll('.pv-select-trigger').length,
      temporals: root.querySelectorAll('.pv-temporal').length, pills: root.querySelectorAll('.pv-multiselect__pill').length,
      time: root.querySelector('.pv-temporal-time-trigger').textContent,
    }));
    assert(JSON.stringify(counts) === JSON.stringify({ shells: 1, triggers: 1, temporals: 1, pills: 2, time: '09:30' }), JSON.stringify(counts));
    assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
  });
  test('kit behaviours: dropdowns close each other, the palette filters and sends its entry, the viewer counts, a native invoker opens once', async ({ context, assert }) => {
    const { page, errors } = await open(context);
    const img = 'data:image/svg+xml,%3Csvg xmlns=%22http://www.w3.org/2000/svg%22 viewBox=%220 0 4 3%22/%3E';
    await render(page, 'menus', `<div data-pv-dropdown id="d1"><button data-pv-dropdown-toggle>One</button><div class="pv-dropdown__menu"><button role="menuitem">A</button></div></div>
      <div data-pv-dropdown id="d2"><button data-pv-dropdown-toggle>Two</button><div class="pv-dropdown__menu"><button role="menuitem">B</button></div></div>
      <button commandfor="palette" command="show-modal" id="opener">Palette</button>
      <dialog data-pv-command id="palette"><input class="pv-command__input" aria-label="Command">
      <div class="pv-command__group"><button class="pv-command__item" data-action="add">Add a tile</button></div>
      <div class="pv-command__group"><button class="pv-command__item" data-action="remove">Remove a tile</button></div><p class="pv-command__empty">Nothing</p></dialog>
      <div data-pv-lightbox>${['one', 'two', 'three'].map((a) => `<a href="pv-asset:images/${a}.png"><img alt="${a}" src="${img}"></a>`).join('')}</div>`);
    const click = async (selector, n = 0) => {
      const b = await inRoot(page, 'menus', (root, [s, i]) => {
        const r = root.querySelectorAll(s)[i].getBoundingClientRect();
        return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
      }, [selector, n]);
      await page.mouse.click(b.x, b.y);
    };
    const opened = () => inRoot(page, 'menus', (root) => [...root.querySelectorAll('[data-pv-dropdown].is-open')].map((d) => d.id));
    await click('[data-pv-dropdown-toggle]', 0);
    await click('[data-pv-dropdown-toggle]', 1);
    assert((await opened()).join() === 'd2', `the second closes the first: ${await opened()}`);
    await page.keyboard.press('Escape');
    assert((await opened()).length === 0, 'Escape closes them');
    await click('#opener');
    const modal = await inRoot(page, 'menus', (root) => ({ open: root.querySelector('#palette').open, modal: root.querySelector('#palette').matches(':modal') }));
    assert(modal.open && modal.modal, `the invoker opens the palette once, as a modal: ${JSON.stringify(modal)}`);
    await inRoot(page, 'menus', (root) => root.querySelector('.pv-command__input').focus());
    await page.keyboard.type('zzz');
    const none = await inRoot(page, 'menus', (root) => ({ groups: [...root.querySelectorAll('.pv-command__group')].map((g) => g.hidden), empty: root.querySelector('.pv-command__empty').hidden }));
    assert(none.groups.every(Boolean) && none.empty === false, `nothing matches: ${JSON.stringify(none)}`);
    for (let i = 0; i < 3; i++) await page.keyboard.press('Backspace');
    await page.keyboard.type('rem');
    const before = await page.evaluate(() => window.pluginPage.actions().length);
    await page.keyboard.press('Enter');
    await page.waitForFunction((n) => window.pluginPage.actions().length > n, before);
    // The dialog's close event, which resets the query, is a task of its own after the send.
    await page.waitForFunction(() => window.pluginPage.shadow('menus').querySelector('.pv-command__input').value === '', null, { timeout: 2000 }).catch(() => {});
    const after = await inRoot(page, 'menus', (root) => ({ open: root.querySelector('#palette').open, query: root.querySelector('.pv-command__input').value }));
    const sent = await page.evaluate(() => window.pluginPage.actions().at(-1).action);
    assert(sent === 'remove' && !after.open && after.query === '', `Enter sends the entry and resets: ${sent} ${JSON.stringify(after)}`);
    await click('[data-pv-lightbox] a', 0);
    const counter = () => inRoot(page, 'menus', (root) => root.querySelector('.pv-lightbox__counter').textContent);
    assert((await counter()) === '1/3', `counter ${await counter()}`);
    await page.keyboard.press('ArrowLeft');
    assert((await counter()) === '3/3', `after ArrowLeft ${await counter()}`);
    await page.keyboard.press('Escape');
    const focus = await inRoot(page, 'menus', (root) => ({ open: root.querySelector('dialog.pv-lightbox').open, alt: root.activeElement?.querySelector('img')?.alt }));
    assert(!focus.open && focus.alt === 'one', `closed, focus back on the link: ${JSON.stringify(focus)}`);
    assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
  });

  test('kit behaviours: a carousel drags with pointer capture and swallows the click after a drag; asked for 500 ms it advances every 1500 ms', async ({ context, assert }) => {
    const { page, errors } = await open(context);
    const slides = '<div class="pv-card" style="flex: 0 0 100%"><button data-action="one">One</button></div><div class="pv-card" style="flex: 0 0 100%">Two</div>';
    await render(page, 'carousel', `<div data-carousel style="display: flex; overflow-x: auto; width: 300px">${slides}</div>`);
    const sent = () => page.evaluate(() => window.pluginPage.actions().length);
    const button = await box(page, 'carousel', '[data-action]');
    const drag = async (dx) => {
      await page.mouse.move(button.x, button.y);
      await page.mouse.down();
      await page.mouse.move(button.x - dx, button.y, { steps: 3 });
      const during = await inRoot(page, 'carousel', (root) => {
        const el = root.querySelector('[data-carousel]');
        return { dragging: el.hasAttribute('data-dragging'), captured: el.hasPointerCapture(1) };
      });
      await page.mouse.up();
      await page.waitForTimeout(50);
      return during;
    };
    const before = await sent();
    const small = await drag(3);
    assert(!small.dragging && !small.captured && (await sent()) === before + 1, `a 3 px drag still clicks: ${JSON.stringify(small)}`);
    await inRoot(page, 'carousel', (root) => root.querySelector('[data-carousel]').scrollTo({ left: 0 }));
    const big = await drag(10);
    assert(big.dragging && big.captured && (await sent()) === before + 1, `a 10 px drag is no click: ${JSON.stringify(big)}`);
    // The clock is the whole context's; it runs on again after the measure, for later pages.
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 60_000);
    let early;
    let times;
    try {
      await page.evaluate(() => {
        window.__scrolls = [];
        const own = HTMLElement.prototype.scrollTo;
        HTMLElement.prototype.scrollTo = function (...args) {
          window.__scrolls.push(performance.now());
          return own.apply(this, args);
        };
      });
      await render(page, 'auto', `<div data-carousel data-carousel-interval="500" style="display: flex; overflow-x: auto; width: 300px">${slides}</div>`);
      const start = await page.evaluate(() => performance.now());
      await page.clock.runFor(1499);
      early = await page.evaluate(() => window.__scrolls.length);
      await page.clock.runFor(1501);
      times = await page.evaluate((s) => window.__scrolls.map((t) => Math.round(t - s)), start);
    } finally {
      await page.clock.resume();
    }
    assert(early === 0 && times.length === 2 && times[0] >= 1499 && times[0] <= 1501 && times[1] >= 2999 && times[1] <= 3001, `advances at ${times}`);
    assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
  });
}
