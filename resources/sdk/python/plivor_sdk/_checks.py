"""What the host would refuse, caught where the plugin author can still fix it."""

import json
import re

TARGETS = ("tile", "flyout", "hover", "popup")
PROVIDER_KINDS = ("cpu", "memory", "disk", "network", "battery", "media", "audio")
LOG_LEVELS = ("debug", "info", "warn", "error")
U32_MAX = 4_294_967_295
MAX_COMMANDS = 64
MAX_POPUP_HTML = 524_288

_NAME = re.compile(r"[A-Za-z0-9._-]{1,128}")


def is_int(value):
    return isinstance(value, int) and not isinstance(value, bool)


def target(value):
    if value not in TARGETS or not isinstance(value, str):
        raise ValueError("render target %r is not one of tile, flyout, hover, popup; use one of those"
                         % (value,))


def ttl_ms(value):
    """None (sticky) or an unsigned 32-bit number of milliseconds."""
    if value is not None and not (is_int(value) and 0 <= value <= U32_MAX):
        raise ValueError("ttl_ms %r is not an integer from 0 to %d; use None for no expiry" % (value, U32_MAX))


def tile_id(value, declared):
    """`declared` is the manifest's tile ids in order, or None when they are not known."""
    if not isinstance(value, str):
        raise TypeError("tile_id must be a string, not %s" % type(value).__name__)
    if declared is not None and value not in declared:
        raise ValueError('tile "%s" is not declared in plivor.json (declared: %s); add it to tiles or '
                         "render into a declared id" % (value, ", ".join(declared)))


def html(value):
    if not isinstance(value, str):
        raise TypeError("html must be a string, not %s" % type(value).__name__)


def name_ok(value):
    return isinstance(value, str) and _NAME.fullmatch(value) is not None


def popup_id(value):
    if not name_ok(value):
        raise ValueError("popup_id %r must be 1 to 128 letters, digits, '.', '_' or '-'" % (value,))


def provider(kind, interval_ms):
    if kind not in PROVIDER_KINDS or not isinstance(kind, str):
        raise ValueError("unknown provider kind %r; use one of %s" % (kind, ", ".join(PROVIDER_KINDS)))
    if not (is_int(interval_ms) and (interval_ms == 0 or 250 <= interval_ms <= 3_600_000)):
        raise ValueError("interval_ms %r must be 0 (the provider default) or an integer from 250 to 3600000"
                         % (interval_ms,))


def seconds(value):
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not 0 < value < float("inf"):
        raise ValueError("every(seconds) needs a positive number of seconds, not %r" % (value,))


def log_level(value):
    if value not in LOG_LEVELS or not isinstance(value, str):
        raise ValueError("log level %r is not one of debug, info, warn, error" % (value,))


def command(name, description, input_schema, output_schema, declared):
    """The declaration entry of one command; `declared` holds the entries so far."""
    if not name_ok(name):
        raise ValueError("command name %r is refused by the host; use 1 to 128 letters, digits, '.', '_' "
                         "or '-'" % (name,))
    if any(entry["name"] == name for entry in declared):
        raise ValueError('command "%s" is declared twice; give every command its own name' % name)
    if len(declared) >= MAX_COMMANDS:
        raise ValueError("a plugin may declare at most %d commands; %s is one too many" % (MAX_COMMANDS, name))
    if not isinstance(description, str) or not 1 <= len(description.encode("utf-8", "replace")) <= 4096:
        raise ValueError('command "%s" needs a description of 1 to 4096 bytes' % name)
    for label, schema in (("input_schema", input_schema), ("output_schema", output_schema)):
        if not isinstance(schema, dict):
            raise ValueError('command "%s": %s must be a JSON Schema object (a dict), not %s'
                             % (name, label, type(schema).__name__))
        try:
            json.dumps(schema, allow_nan=False)
        except (TypeError, ValueError) as e:
            raise ValueError('command "%s": %s is not JSON: %s' % (name, label, e)) from None
    return {"name": name, "description": description, "inputSchema": input_schema,
            "outputSchema": output_schema}
