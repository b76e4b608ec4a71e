"""The folder-watch reference plugin under the fake host: its files, its error state in German and
its three covers."""

import json
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from fake_host import PluginProcess  # noqa: E402

TEMPLATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "plugin-guide", "template")
FILES = ["views.py", "locales/en.json", "locales/de.json", "plugin.py", "plivor.json"]


def read(path):
    with open(os.path.join(TEMPLATE, path), encoding="utf-8") as f:
        return f.read()


class Template(unittest.TestCase):
    def test_files_and_manifest_values(self):
        self.assertEqual(sorted(FILES), sorted(
            os.path.relpath(os.path.join(d, f), TEMPLATE).replace(os.sep, "/")
            for d, _, names in os.walk(TEMPLATE) if "__pycache__" not in d for f in names))
        en, de = json.loads(read("locales/en.json")), json.loads(read("locales/de.json"))
        self.assertEqual(len(en), 22)
        self.assertEqual(list(en), list(de))
        self.assertTrue(all(k.startswith("folder.") for k in en))
        manifest = json.loads(read("plivor.json"))
        self.assertEqual({k: manifest[k] for k in ("id", "name", "version", "protocolVersion", "runtime", "entry")},
                         {"id": "folder-watch", "name": "Folder watch", "version": "0.1.0", "protocolVersion": 1,
                          "runtime": "python", "entry": "plugin.py"})
        self.assertEqual(manifest["tiles"], [{"id": "folder", "name": "Folder watch", "hasFlyout": True,
                                              "usePluginIcon": False}])
        props = manifest["settingsSchema"]["properties"]
        self.assertEqual({k: (v["type"], v["default"]) for k, v in props.items()},
                         {"folder": ("string", "~/Downloads"), "limitGb": ("number", 5),
                          "coverLayout": ("string", "progressRing")})
        self.assertEqual(props["coverLayout"]["enum"], ["progressRing", "statSplit", "basic"])
        source = read("plugin.py")
        self.assertTrue(source.startswith('# /// script\n# requires-python = ">=3.12"\n# dependencies = []\n# ///\n'))
        self.assertTrue(source.rstrip().endswith('if __name__ == "__main__":\n    app.run()'))
        self.assertNotIn("plivor_sdk", read("views.py"))

    def test_an_unreadable_folder_keeps_the_structure_and_says_so_in_german(self):
        files = {path: read(path) for path in ("views.py", "locales/en.json", "locales/de.json")}
        with PluginProcess(read("plugin.py"), tiles=("folder",), files=files) as p:
            missing = os.path.join(p.data_dir, "no-such-folder")
            p.initialize(language="de", settings={"folder": missing, "limitGb": "many", "coverLayout": "basic"})
            renders = lambda target: [r["html"] for r in p.notifications("ui.render") if r["target"] == target]
            p.wait_for(lambda: len(renders("flyout")) >= 2)
            tiles, flyout = renders("tile"), renders("flyout")[-1]
            warns = [w["message"] for w in p.logs("warn")]
        self.assertIn('<span data-lucide="folder"', tiles[0])  # the basic cover, before and after
        self.assertIn("\u2014", tiles[0])
        self.assertIn("Nicht lesbar", tiles[-1])
        self.assertIn('role="alert"', flyout)
        self.assertIn("Einstellungen", flyout)
        self.assertIn("setting limitGb is unusable; using the default", warns)
        self.assertIn("could not measure the folder", warns)
        self.assertEqual([e for e in p.logs("error")], [])


class Covers(unittest.TestCase):
    def test_every_cover_keeps_its_structure_in_every_state(self):
        sys.path.insert(0, TEMPLATE)
        try:
            import views
        finally:
            sys.path.remove(TEMPLATE)
        t = lambda key: key
        base = {"folder": "~/x", "files": 0, "limit": 5_000_000_000, "error": None, "busy": False, "updated": None}
        states = {"empty": {"size": None, "over": False},
                  "measured": {"size": 6_000_000_000, "over": True},
                  "error": {"size": None, "over": False, "error": "Permission denied"}}
        for layout in views.LAYOUTS:
            shapes = set()
            for name, state in states.items():
                html = views.tile({**base, **state, "layout": layout}, t)
                # the structure: tags and classes, without texts, tones and the ring's value
                shapes.add(re.sub(r'>[^<]*<|data-value="\d+"| pv-crit', "", html))
            self.assertEqual(len(shapes), 1, (layout, shapes))
        measured = views.tile({**base, **states["measured"], "layout": "progressRing"}, t)
        self.assertIn('data-value="100"', measured)
        self.assertIn("6.0 GB", measured)
        button = views.action("refresh", 'Re"fresh', "refresh-cw")
        self.assertIn('title="Re&quot;fresh" aria-label="Re&quot;fresh"', button)
        self.assertEqual(views.fill("{a} & {b} {c}", a="<x>", b=1), "&lt;x&gt; &amp; 1 {c}")


if __name__ == "__main__":
    unittest.main()
