"""The SDK's own rules, in process: what it refuses before the host would, and the line framing."""

import io
import json
import os
import sys
import unittest
from unittest import mock

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "python"))

from plivor_sdk import _channel, _checks  # noqa: E402  (importing claims nothing)
from plivor_sdk.plugin import Plugin  # noqa: E402

PUBLIC = {"render", "on_ready", "every", "on_action", "on_provider", "provider_action", "on_settings_changed",
          "settings", "get_settings", "set_settings", "data_dir", "plugin_dir", "language", "t", "locale", "log",
          "plugin_id", "run", "command", "audio", "popups", "capabilities"}


def raises(fn, *args):
    try:
        fn(*args)
    except (TypeError, ValueError) as e:
        return str(e)
    return None


class Surface(unittest.TestCase):
    def test_plugin_has_exactly_the_documented_members(self):
        # With `from plivor_sdk import Plugin` these are the 23 entries of the guide's sdk row.
        self.assertEqual({n for n in dir(Plugin) if not n.startswith("_")}, PUBLIC)
        import plivor_sdk
        self.assertIs(plivor_sdk.Plugin, Plugin)


class Checks(unittest.TestCase):
    def test_commands_the_host_would_refuse(self):
        obj = {"type": "object"}
        cases = [
            ("a" * 128, "d", obj, obj, None),
            ("a.b_c-D9", "d" * 4096, obj, {}, None),
            ("a" * 129, "d", obj, obj, "command name"),
            ("", "d", obj, obj, "command name"),
            ("has space", "d", obj, obj, "command name"),
            ("a/b", "d", obj, obj, "command name"),
            ("caf\u00e9", "d", obj, obj, "command name"),
            ("ok\n", "d", obj, obj, "command name"),
            ("ok", "", obj, obj, "description"),
            ("ok", "\u00e9" * 2049, obj, obj, "description"),  # 4098 bytes
            ("ok", None, obj, obj, "description"),
            ("ok", "d", [], obj, "input_schema must be a JSON Schema object"),
            ("ok", "d", obj, True, "output_schema must be a JSON Schema object"),
            ("ok", "d", {"x": {1, 2}}, obj, "input_schema is not JSON"),
        ]
        for name, description, inp, out, error in cases:
            with self.subTest(name=name[:20], error=error):
                text = raises(_checks.command, name, description, inp, out, [])
                if error is None:
                    self.assertIsNone(text)
                else:
                    self.assertIn(error, text or "")
        first = _checks.command("same", "d", obj, obj, [])
        self.assertEqual(first, {"name": "same", "description": "d", "inputSchema": obj, "outputSchema": obj})
        self.assertIn("declared twice", raises(_checks.command, "same", "other", obj, obj, [first]))
        many = [_checks.command("c%d" % i, "d", obj, obj, []) for i in range(64)]
        self.assertIn("at most 64", raises(_checks.command, "c64", "d", obj, obj, many))

    def test_render_arguments(self):
        for target in _checks.TARGETS:
            self.assertIsNone(raises(_checks.target, target))
        for target in ("Tile", "overlay", "", None, ["tile"]):
            self.assertIn("not one of tile, flyout, hover, popup", raises(_checks.target, target))
        for ttl in (None, 0, 3000, _checks.U32_MAX):
            self.assertIsNone(raises(_checks.ttl_ms, ttl))
        for ttl in (-1, _checks.U32_MAX + 1, 1.5, 3000.0, True, "3000"):
            self.assertIn("ttl_ms", raises(_checks.ttl_ms, ttl) or "", ttl)
        self.assertIsNone(raises(_checks.tile_id, "folder", ["folder", "b"]))
        self.assertIsNone(raises(_checks.tile_id, "anything", None))  # no manifest: the host checks
        self.assertEqual(raises(_checks.tile_id, "Folder", ["folder", "b"]),
                         'tile "Folder" is not declared in plivor.json (declared: folder, b); add it to tiles '
                         "or render into a declared id")
        self.assertIn("must be a string", raises(_checks.html, 5))

    def test_providers_timers_and_levels(self):
        for kind, interval in (("cpu", 0), ("audio", 250), ("disk", 3_600_000)):
            self.assertIsNone(raises(_checks.provider, kind, interval))
        for kind, interval, part in (("CPU", 0, "unknown provider kind"), ("gpu", 0, "unknown provider kind"),
                                     ("cpu", 249, "interval_ms"), ("cpu", 3_600_001, "interval_ms"),
                                     ("cpu", 1000.0, "interval_ms"), ("cpu", True, "interval_ms")):
            self.assertIn(part, raises(_checks.provider, kind, interval))
        for seconds in (0, -1, True, float("inf"), float("nan"), "5"):
            self.assertIsNotNone(raises(_checks.seconds, seconds), seconds)
        self.assertIsNone(raises(_checks.seconds, 0.25))
        self.assertIsNotNone(raises(_checks.log_level, "warning"))
        self.assertIsNotNone(raises(_checks.popup_id, "a" * 129))


class Framing(unittest.TestCase):
    def test_lines_are_compact_json_within_the_host_limit(self):
        line = _channel.encode_line({"jsonrpc": "2.0", "method": "log", "params": {"message": "\u00e9 \ud800"}})
        self.assertTrue(line.endswith(b"\n") and b"\n" not in line[:-1])
        self.assertEqual(line.decode("utf-8"), '{"jsonrpc":"2.0","method":"log","params":{"message":"\u00e9 ?"}}\n')
        prefix = len(_channel.encode_line({"method": "ui.render", "html": ""})) - 1
        exact = {"method": "ui.render", "html": "x" * (_channel.MAX_OUTGOING_LINE - prefix)}
        self.assertEqual(len(_channel.encode_line(exact)), _channel.MAX_OUTGOING_LINE + 1)
        exact["html"] += "x"
        self.assertIn("at most 1048576 bytes", raises(_channel.encode_line, exact))
        self.assertIsNotNone(raises(_channel.encode_line, {"value": float("nan")}))

    def test_reader_strips_line_ends_and_skips_oversized_lines(self):
        skipped = []
        data = b'{"a":1}\r\n' + b"y" * 40 + b"\n" + b"\n" + b'{"b":2}\n' + b"tail"
        with mock.patch.object(_channel, "MAX_INCOMING_LINE", 16):
            lines = list(_channel.read_lines(io.BufferedReader(io.BytesIO(data), 8), lambda: skipped.append(1)))
        self.assertEqual(lines, [b'{"a":1}', b"", b'{"b":2}', b"tail"])
        self.assertEqual(skipped, [1])

    def test_error_answers_become_texts(self):
        self.assertEqual(_channel.error_of({"code": -32602, "message": "bad"}), ("bad", -32602))
        self.assertEqual(_channel.error_of({"code": "5", "message": "bad"}), ("bad", None))
        self.assertEqual(_channel.error_of(7), ("7", None))
        self.assertEqual(json.loads(_channel.error_of({"code": 1})[0]), {"code": 1})


if __name__ == "__main__":
    unittest.main()
