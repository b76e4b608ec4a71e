"""The class census: every further component class of the kit stylesheet that plugin markup may
use, with a purpose and an example written from the class's component, part and variant.

A name listed here that no selector of the stylesheet carries stops the generator."""

CENSUS = {
    "actions": [
        "is-active", "is-copied", "is-loading", "is-selected", "pv-btn--danger", "pv-btn--ghost", "pv-btn--icon",
        "pv-btn--lg", "pv-btn--outline", "pv-btn--primary", "pv-btn--sm", "pv-btn--soft", "pv-chip", "pv-chip__close",
        "pv-close", "pv-close--morph", "pv-copy", "pv-copy-group",
    ],
    "content": [
        "pv-card--accent", "pv-card--interactive", "pv-card--laser", "pv-card--selectable", "pv-card--soft",
        "pv-card-grid", "pv-card__body", "pv-card__checked-cue", "pv-card__footer", "pv-card__header", "pv-card__icon",
        "pv-card__media", "pv-card__text", "pv-card__title", "pv-code", "pv-code--invert", "pv-code--wrap",
        "pv-code__body", "pv-code__header", "pv-code__lang", "pv-code__title", "pv-compare", "pv-compare__divider",
        "pv-compare__img", "pv-compare__img--before", "pv-compare__label", "pv-compare__label--before",
        "pv-compare__range", "pv-display", "pv-empty", "pv-empty__icon", "pv-empty__text", "pv-empty__title",
        "pv-enter", "pv-enter-group", "pv-grain", "pv-mesh", "pv-press", "pv-prose", "pv-quote", "pv-quote--center",
        "pv-quote--plain", "pv-quote__cite", "pv-quote__text", "pv-timeline", "pv-timeline__time",
        "pv-timeline__title",
    ],
    "data": [
        "is-done", "pv-avatar", "pv-avatar--lg", "pv-avatar--sm", "pv-avatar-group", "pv-badge--danger",
        "pv-badge--info", "pv-badge--ok", "pv-badge--warn", "pv-chart-bars", "pv-chart-bars__bar",
        "pv-chart-bars__item", "pv-chart-bars__item--accent", "pv-chart-bars__label", "pv-chart-bars__value",
        "pv-chart-donut", "pv-chart-donut__caption", "pv-chart-donut__label", "pv-chart-donut__value",
        "pv-chart-legend", "pv-chart-legend__item", "pv-chart-legend__value", "pv-chart-rows", "pv-chart-rows__bar",
        "pv-chart-rows__bar--accent", "pv-chart-rows__label", "pv-chart-rows__value", "pv-chat", "pv-chat__author",
        "pv-chat__body", "pv-chat__bubble", "pv-chat__message", "pv-chat__message--self", "pv-chat__meta",
        "pv-chat__status", "pv-chat__typing", "pv-countdown", "pv-countdown--boxed", "pv-countdown__done",
        "pv-countdown__label", "pv-countdown__segment", "pv-countdown__value", "pv-indicator", "pv-indicator--bottom",
        "pv-indicator--danger", "pv-indicator--info", "pv-indicator--ok", "pv-indicator--ring", "pv-indicator--warn",
        "pv-indicator__count", "pv-indicator__dot", "pv-list--interactive", "pv-list__item", "pv-stat",
        "pv-stat--center", "pv-stat__delta", "pv-stat__delta--down", "pv-stat__delta--up", "pv-stat__label",
        "pv-stat__value", "pv-table", "pv-table--editable", "pv-table--hover", "pv-table--spotlight",
        "pv-table--sticky", "pv-table--striped", "pv-table-filter__count", "pv-table-filter__empty", "pv-table-wrap",
        "pv-table__input", "pv-table__num", "pv-table__person", "pv-table__sort", "pv-tree", "pv-tree__dir",
        "pv-tree__group", "pv-tree__leaf",
    ],
    "disclosure": [
        "pv-accordion", "pv-accordion-item", "pv-accordion-item__body", "pv-collapsible", "pv-collapsible__body",
        "pv-scroll-area", "pv-spoiler", "pv-spoiler__chevron", "pv-spoiler__content", "pv-spoiler__less",
        "pv-spoiler__more", "pv-spoiler__toggle",
    ],
    "feedback": [
        "is-current", "pv-alert", "pv-alert--danger", "pv-alert--info", "pv-alert--ok", "pv-alert--warn",
        "pv-alert__icon", "pv-alert__text", "pv-alert__title", "pv-skeleton", "pv-spinner", "pv-stepper",
        "pv-stepper--vertical", "pv-stepper__label", "pv-stepper__marker", "pv-stepper__step",
    ],
    "forms": [
        "is-in-range", "is-range-end", "is-range-start", "pv-check", "pv-combobox", "pv-combobox-field",
        "pv-datepicker", "pv-datepicker--anchored", "pv-datepicker-field", "pv-datepicker__day",
        "pv-datepicker__day--outside", "pv-datepicker__grid", "pv-datepicker__header", "pv-datepicker__nav",
        "pv-datepicker__title", "pv-datepicker__week", "pv-datepicker__weekday", "pv-datepicker__weekdays",
        "pv-daterange", "pv-daterange__sep", "pv-dualrange", "pv-dualrange__track", "pv-dualrange__values",
        "pv-field__error", "pv-field__hint", "pv-field__label", "pv-input-group__addon", "pv-multiselect",
        "pv-multiselect__option", "pv-multiselect__panel", "pv-multiselect__pill", "pv-multiselect__placeholder",
        "pv-multiselect__remove", "pv-multiselect__toggle", "pv-number", "pv-number__btn", "pv-otp", "pv-otp__slot",
        "pv-password", "pv-password__eye-off", "pv-password__eye-on", "pv-password__toggle", "pv-radio-group",
        "pv-radio-group--inline", "pv-range", "pv-range-wrap", "pv-range-wrap__bubble", "pv-range-wrap__labels",
        "pv-rating", "pv-rating--static", "pv-rating__star", "pv-switch", "pv-taginput", "pv-taginput__input",
        "pv-textarea",
    ],
    "layout": [
        "pv-bento", "pv-bento__item--2x", "pv-bento__item--tall", "pv-bento__item--wide", "pv-cluster", "pv-cols-2",
        "pv-cols-3", "pv-cols-4", "pv-container", "pv-container--narrow", "pv-container--wide", "pv-cq", "pv-masonry",
        "pv-masonry--2", "pv-masonry--3", "pv-masonry--4", "pv-ratio",
    ],
    "overlays": [
        "pv-command", "pv-command__empty", "pv-command__header", "pv-command__heading", "pv-command__input",
        "pv-command__item", "pv-command__list", "pv-context-menu", "pv-drawer", "pv-drawer--bottom", "pv-drawer--left",
        "pv-drawer__body", "pv-drawer__footer", "pv-drawer__header", "pv-drawer__title", "pv-dropdown",
        "pv-dropdown__divider", "pv-dropdown__item", "pv-dropdown__item--danger", "pv-dropdown__kbd",
        "pv-dropdown__menu", "pv-dropdown__menu--draw", "pv-dropdown__menu--right", "pv-hover-card",
        "pv-hover-card__card", "pv-lightbox", "pv-lightbox-grid", "pv-lightbox-grid__item", "pv-lightbox__caption",
        "pv-lightbox__close", "pv-lightbox__counter", "pv-lightbox__figure", "pv-lightbox__img", "pv-lightbox__nav",
        "pv-lightbox__nav--next", "pv-lightbox__nav--prev", "pv-menubar", "pv-menubar__trigger", "pv-modal",
        "pv-modal--alert", "pv-modal--lg", "pv-modal--sm", "pv-modal__body", "pv-modal__footer", "pv-modal__header",
        "pv-modal__icon", "pv-modal__title", "pv-popover", "pv-popover__body", "pv-popover__card",
        "pv-popover__card--right", "pv-popover__card--top", "pv-popover__title",
    ],
}

# What each component block is; a part or variant is described against it.
COMPONENTS = {
    "pv-btn": ("button", "the kit button"),
    "pv-chip": ("span", "a compact removable chip"),
    "pv-close": ("button", "a round close control"),
    "pv-copy": ("button", "a copy button for the data-pv-copy hook"),
    "pv-copy-group": ("div", "a value with its copy button side by side"),
    "pv-card": ("div", "the kit card surface"),
    "pv-card-grid": ("div", "a responsive grid of cards"),
    "pv-code": ("div", "a code box with an optional header"),
    "pv-compare": ("div", "the before-and-after image slider of data-pv-compare"),
    "pv-display": ("div", "an oversized display figure"),
    "pv-empty": ("div", "the empty state of a list or panel"),
    "pv-enter": ("div", "an element that fades in when first shown"),
    "pv-enter-group": ("div", "a group whose children enter one after another"),
    "pv-grain": ("div", "a decorative grain overlay on a surface"),
    "pv-mesh": ("div", "a decorative accent mesh background"),
    "pv-press": ("button", "a press-down feedback on click"),
    "pv-prose": ("div", "long-form text with comfortable reading rhythm"),
    "pv-quote": ("blockquote", "a pull quote"),
    "pv-timeline": ("ol", "a vertical timeline of events"),
    "pv-avatar": ("span", "a round avatar with an image or initials"),
    "pv-avatar-group": ("div", "overlapping avatars"),
    "pv-badge": ("span", "a status badge"),
    "pv-chart-bars": ("div", "the CSS column chart"),
    "pv-chart-donut": ("div", "the CSS-only donut chart fed with percentages"),
    "pv-chart-legend": ("ul", "a chart legend"),
    "pv-chart-rows": ("div", "horizontal bars against one shared maximum"),
    "pv-chat": ("div", "a chat thread"),
    "pv-countdown": ("div", "the countdown of data-pv-countdown"),
    "pv-indicator": ("span", "a dot or count pinned to the corner of its parent"),
    "pv-list": ("ul", "the kit list"),
    "pv-stat": ("div", "a labelled statistic with an optional delta"),
    "pv-table": ("table", "the kit table"),
    "pv-table-filter": ("span", "the row filter of data-pv-filter"),
    "pv-table-wrap": ("div", "a scroll container around a wide table"),
    "pv-tree": ("ul", "a file or outline tree"),
    "pv-accordion": ("div", "a stack of details elements"),
    "pv-accordion-item": ("details", "one accordion entry"),
    "pv-collapsible": ("details", "a single collapsible section"),
    "pv-scroll-area": ("div", "a bounded area that scrolls with a thin themed scrollbar"),
    "pv-spoiler": ("div", "text clipped to a few lines with a show more toggle"),
    "pv-alert": ("div", "an inline alert box"),
    "pv-skeleton": ("div", "a shimmering placeholder while data loads"),
    "pv-spinner": ("span", "a small loading spinner"),
    "pv-stepper": ("ol", "a progress stepper"),
    "pv-check": ("label", "a themed checkbox with its label"),
    "pv-combobox": ("div", "the themed list box of data-pv-combobox"),
    "pv-combobox-field": ("div", "the wrapper of a combobox input"),
    "pv-datepicker": ("div", "the calendar of data-pv-datepicker"),
    "pv-datepicker-field": ("div", "the field that opens the calendar"),
    "pv-daterange": ("div", "the two inputs of data-pv-daterange"),
    "pv-dualrange": ("div", "the two-thumb slider of data-pv-dualrange"),
    "pv-field": ("div", "a form field"),
    "pv-input-group": ("div", "an input with attached addons"),
    "pv-multiselect": ("div", "the checkbox panel of data-pv-multiselect"),
    "pv-number": ("div", "the stepper input of data-pv-number"),
    "pv-otp": ("div", "the one-character inputs of data-pv-otp"),
    "pv-password": ("div", "a password input with its visibility toggle"),
    "pv-radio-group": ("div", "a group of themed radio buttons"),
    "pv-range": ("input", "a themed range input"),
    "pv-range-wrap": ("div", "the range wrapper of data-pv-range"),
    "pv-rating": ("div", "a star rating"),
    "pv-switch": ("input", "a switch-styled checkbox"),
    "pv-taginput": ("div", "the chips and input of data-pv-taginput"),
    "pv-textarea": ("textarea", "a themed multi-line text input"),
    "pv-bento": ("div", "a bento grid of tiles of different sizes"),
    "pv-cluster": ("div", "a wrapping row of items with even gaps"),
    "pv-cols-2": ("div", "two equal columns"),
    "pv-cols-3": ("div", "three equal columns"),
    "pv-cols-4": ("div", "four equal columns"),
    "pv-container": ("div", "a centred container with a maximum width"),
    "pv-cq": ("div", "a container-query root so children adapt to its width"),
    "pv-masonry": ("div", "a masonry column layout"),
    "pv-ratio": ("div", "a box that keeps an aspect ratio"),
    "pv-command": ("dialog", "the command palette of data-pv-command"),
    "pv-context-menu": ("div", "the menu of data-pv-context"),
    "pv-drawer": ("dialog", "a drawer sliding in from an edge"),
    "pv-dropdown": ("div", "the dropdown of data-pv-dropdown"),
    "pv-hover-card": ("div", "a card shown while its trigger is hovered"),
    "pv-lightbox": ("dialog", "the image viewer of data-pv-lightbox"),
    "pv-lightbox-grid": ("div", "the gallery grid of a lightbox"),
    "pv-menubar": ("div", "the menu bar of data-pv-menubar"),
    "pv-modal": ("dialog", "the kit modal dialog"),
    "pv-popover": ("div", "a popover anchored to its trigger"),
}

STATES = {
    "is-active": ("actions", "Marks the active tab, segment or toggle button.",
                  '<button type="button" class="pv-tab is-active">Today</button>'),
    "is-copied": ("actions", "Set by the copy hook for a moment after a successful copy.",
                  '<button type="button" class="pv-copy is-copied" data-pv-copy="#token">Copied</button>'),
    "is-loading": ("actions", "Shows a busy button or chart root while work is under way.",
                   '<button type="button" class="pv-btn is-loading" aria-busy="true">Saving</button>'),
    "is-selected": ("actions", "Marks a selected choice, card or list row.",
                    '<button type="button" class="pv-choice is-selected">Weekly</button>'),
    "is-done": ("data", "Marks a finished checklist item or stepper step.",
                '<li class="pv-list__item is-done">Backup</li>'),
    "is-current": ("feedback", "Marks the current step of a stepper.",
                   '<li class="pv-stepper__step is-current">Upload</li>'),
    "is-in-range": ("forms", "A day inside the picked span of a date range calendar.",
                    '<button type="button" class="pv-datepicker__day is-in-range">12</button>'),
    "is-range-end": ("forms", "The last day of the picked span of a date range calendar.",
                     '<button type="button" class="pv-datepicker__day is-range-end">14</button>'),
    "is-range-start": ("forms", "The first day of the picked span of a date range calendar.",
                       '<button type="button" class="pv-datepicker__day is-range-start">10</button>'),
}


def split(name):
    """(block, element or None, modifier or None) of a BEM-style class name."""
    block, element, modifier = name, None, None
    if "--" in block:
        block, modifier = block.split("--", 1)
    if "__" in block:
        block, element = block.split("__", 1)
    return block, element, modifier


def words(text):
    return text.replace("-", " ")


def entry(name, category):
    if name in STATES:
        _, purpose, example = STATES[name]
        return {"name": name, "purpose": purpose, "example": example, "category": category}
    block, element, modifier = split(name)
    tag, what = COMPONENTS[block]
    if element:
        owner = f"{block}__{element}"
        purpose = f"The {words(element)} part of {what}"
        purpose += f", in its {words(modifier)} variant." if modifier else "."
        inner_tag = "button" if element in ("btn", "close", "nav", "toggle", "remove", "trigger", "item", "day") and tag != "table" else "span" if tag in ("span", "label") else "div"
        classes = owner + (f" {name}" if modifier else "")
        button_type = ' type="button"' if inner_tag == "button" else ""
        inner = f'<{inner_tag}{button_type} class="{classes}">…</{inner_tag}>'
        example = f'<{tag} class="{block}">{inner}</{tag}>' if tag not in ("input", "textarea") else inner
    elif modifier:
        purpose = f"The {words(modifier)} variant of {what}; use it beside {block}."
        attrs = ' type="button"' if tag == "button" else ""
        example = f'<{tag}{attrs} class="{block} {name}">…</{tag}>'
    else:
        purpose = what[0].upper() + what[1:] + "."
        attrs = ' type="button"' if tag == "button" else (' type="range"' if block == "pv-range" else
                                                        ' type="checkbox"' if block == "pv-switch" else "")
        example = (f'<{tag}{attrs} class="{name}">' if tag in ("input",) else
                   f'<{tag}{attrs} class="{name}">…</{tag}>')
    return {"name": name, "purpose": purpose, "example": example, "category": category}


def census_entries():
    out = []
    for category in sorted(CENSUS):
        for name in sorted(CENSUS[category]):
            out.append(entry(name, category))
    return out
