"""Markup of the folder-watch plugin: the tile (three covers), the hover, the flyout with its
settings form, and the popup. Only UI kit classes and data-* hooks; no SDK import, so every
function takes the translator `t` and plain values."""

from html import escape

LAYOUTS = ("progressRing", "statSplit", "basic")
PLACEHOLDER = "\u2014"


def fill(text, **values):
    """Replaces {name} placeholders with escaped values; unknown placeholders stay."""
    text = escape(text)
    for name, value in values.items():
        text = text.replace("{" + name + "}", escape(str(value)))
    return text


def icon(name):
    return '<span data-lucide="%s" aria-hidden="true"></span>' % escape(name)


def action(name, label, icon_name):
    """An icon-only button: its action name reaches the plugin, its label the screen reader."""
    label = escape(label)
    return ('<button type="button" class="pv-btn pv-btn-ghost pv-btn-icon" data-action="%s" title="%s" '
            'aria-label="%s">%s</button>' % (escape(name), label, label, icon(icon_name)))


def size_text(size):
    if size is None:
        return PLACEHOLDER
    value = float(size)
    for unit in ("B", "KB", "MB", "GB"):
        if value < 1000 or unit == "GB":
            return ("%d %s" if unit == "B" else "%.1f %s") % (value, unit)
        value /= 1000
    return PLACEHOLDER


def percent_of(view):
    if view["size"] is None or not view["limit"]:
        return None
    return min(100, round(view["size"] * 100 / view["limit"]))


def value_text(view, t):
    if view["error"]:
        return escape(t("folder.error"))
    return escape(size_text(view["size"]))


def tile(view, t):
    """The bar tile in the chosen cover; every state keeps the same structure."""
    layout = view["layout"] if view["layout"] in LAYOUTS else LAYOUTS[0]
    percent = percent_of(view)
    tone = " pv-crit" if view["over"] else ""
    value = value_text(view, t)
    if layout == "progressRing":
        return ('<div class="pv-tile"><div class="pv-tile-stack"><span class="pv-kpi-label">%s</span>'
                '<span class="pv-kpi-value%s">%s</span></div>'
                '<span class="pv-gauge" data-chart="donut" data-value="%d" data-max="100" data-pv-key="fill"></span>'
                '</div>' % (escape(t("folder.title")), tone, value, percent or 0))
    if layout == "statSplit":
        ratio = PLACEHOLDER if percent is None else "%d%%" % percent
        return ('<div class="pv-tile pv-tile-split"><span class="pv-kpi-value%s">%s</span>'
                '<span class="pv-tile-seg pv-muted">%s</span></div>' % (tone, value, ratio))
    return '<div class="pv-tile">%s<span class="pv-kpi-value%s">%s</span></div>' % (icon("folder"), tone, value)


def hover(view, t):
    used = fill(t("folder.used"), size=size_text(view["size"]), limit=size_text(view["limit"]))
    return ('<div class="pv-stack pv-tight"><span class="pv-title">%s</span><span class="pv-mono pv-dim">%s</span>'
            '<span>%s</span></div>' % (escape(t("folder.title")), escape(view["folder"]), used))


def flyout(view, settings, t):
    percent = percent_of(view)
    if view["busy"] and view["size"] is None:
        status = escape(t("folder.measuring"))
    elif view["updated"]:
        status = fill(t("folder.updated"), time=view["updated"])
    else:
        status = escape(t("folder.empty"))
    error = ('<div class="pv-tip pv-crit" role="alert">%s<span class="pv-mono">%s</span></div>'
             % (icon("triangle-alert"), escape(view["error"])) if view["error"] else "")
    over = '<span class="pv-badge pv-badge-danger">%s</span>' % escape(t("folder.over")) if view["over"] else ""
    return (
        '<div class="pv-root pv-stack">'
        '<header class="pv-header"><span class="pv-title">%s</span>%s'
        '<div class="pv-header-actions">%s</div></header>'
        '<div class="pv-kpi-grid">'
        '<div class="pv-kpi"><span class="pv-kpi-value">%s</span><span class="pv-kpi-label">%s</span></div>'
        '<div class="pv-kpi"><span class="pv-kpi-value">%s</span><span class="pv-kpi-label">%s</span></div>'
        '</div>'
        '<progress class="pv-progress" max="100" value="%d"></progress>'
        '<span class="pv-meta">%s \u00b7 %s</span>%s'
        '<section class="pv-section"><span class="pv-title">%s</span>%s</section>'
        '</div>'
        % (escape(t("folder.title")), over, action("refresh", t("folder.refresh"), "refresh-cw"),
           escape(size_text(view["size"])), escape(t("folder.size")),
           escape(size_text(view["limit"])), escape(t("folder.limitLabel")),
           percent or 0,
           fill(t("folder.files"), count=view["files"]), status, error,
           escape(t("folder.settings")), settings_form(settings, t)))


def settings_form(settings, t):
    options = "".join('<option value="%s"%s>%s</option>' % (
        name, " selected" if settings["coverLayout"] == name else "", escape(t("folder.layout." + name)))
        for name in LAYOUTS)
    return (
        '<form class="pv-stack">'
        '<label class="pv-field-stack"><span>%s</span>'
        '<input class="pv-input" type="text" data-field="folder" value="%s"><span class="pv-muted">%s</span></label>'
        '<label class="pv-field-stack"><span>%s</span>'
        '<input class="pv-input" type="number" min="0.1" step="0.1" data-field="limitGb" value="%s"></label>'
        '<label class="pv-field-stack"><span>%s</span><select class="pv-select" data-field="coverLayout">%s</select>'
        '</label>'
        '<button type="submit" class="pv-btn pv-btn-primary" data-action="save">%s %s</button>'
        '</form>'
        % (escape(t("folder.folderLabel")), escape(settings["folder"]), escape(t("folder.folderHint")),
           escape(t("folder.limitLabel")), escape("%g" % settings["limitGb"]),
           escape(t("folder.layoutLabel")), options, icon("save"), escape(t("folder.save"))))


def popup(view, t):
    title = fill(t("folder.popupTitle"), folder=view["folder"], limit=size_text(view["limit"]))
    body = fill(t("folder.popupBody"), size=size_text(view["size"]))
    return ('<div class="pv-stack pv-tight"><span class="pv-title pv-warn">%s %s</span><span>%s</span>'
            '<div class="pv-inline">%s</div></div>'
            % (icon("triangle-alert"), title, body, action("refresh", t("folder.refresh"), "refresh-cw")))
