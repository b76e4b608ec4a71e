"""Runs the folder-watch reference plugin under the fake host and prints, as one JSON array, every
surface it renders: each cover in English and German, a measured folder past its limit (with the
popup, once through the popup service and once without it) and a folder it cannot read. The
shell's renderer tests read this output; nothing here is a copy of the template's markup.

usage: template_renders.py
"""

import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from fake_host import PluginProcess  # noqa: E402

TEMPLATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "plugin-guide", "template")
FILES = ("views.py", "locales/en.json", "locales/de.json")


def read(path):
    with open(os.path.join(TEMPLATE, path), encoding="utf-8") as f:
        return f.read()


def surfaces(p):
    out = [{"tileId": r["tileId"], "target": r["target"], "html": r["html"]} for r in p.notifications("ui.render")]
    out += [{"tileId": r["params"]["tileId"], "target": "popup", "html": r["params"]["html"]}
            for r in p.requests("ui.popup.show")]
    return out


def run(case, folder, settings, language, capabilities):
    with PluginProcess(read("plugin.py"), tiles=("folder",), files={f: read(f) for f in FILES},
                       answers={"ui.popup.show": {"status": "accepted"}}) as p:
        p.initialize(language=language, settings=dict(settings, folder=folder), capabilities=capabilities)
        over = settings.get("limitGb", 5) < 0.001
        # The first measurement renders every surface again; past the limit a popup follows.
        p.wait_for(lambda: len([s for s in surfaces(p) if s["target"] == "flyout"]) >= 2 and
                   (not over or any(s["target"] == "popup" for s in surfaces(p))))
        return [dict(s, case=case) for s in surfaces(p)]


def main():
    out = []
    with tempfile.TemporaryDirectory(prefix="plivor-template-") as root:
        watched = os.path.join(root, "watched")
        os.makedirs(os.path.join(watched, "inner"))
        with open(os.path.join(watched, "inner", "blob"), "wb") as f:
            f.write(b"x" * 5000)
        for layout in ("progressRing", "statSplit", "basic"):
            for language in ("en", "de"):
                out += run("%s %s" % (layout, language), watched, {"limitGb": 5, "coverLayout": layout}, language,
                           ["commands"])
        for services, name in ((["commands", "popups", "audio"], "popup service"), (["commands"], "no popup service")):
            out += run("over the limit, " + name, watched, {"limitGb": 0.000001, "coverLayout": "progressRing"},
                       "en", services)
        out += run("unreadable", os.path.join(root, "missing"), {"limitGb": 5, "coverLayout": "statSplit"}, "de",
                   ["commands"])
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
