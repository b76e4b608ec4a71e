"""Writes the UI kit reference the MCP tool ui_kit serves: core/mcp/resources/ui-kit/contract.json
(the markup contract) and kit-classes.json (the class census).

    python3 scripts/ui_kit_reference/generate.py          write both documents
    python3 scripts/ui_kit_reference/generate.py --check  fail when the committed ones differ

Every class of both documents must be a selector of the kit stylesheet."""

import json
import pathlib
import re
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import census  # noqa: E402
import contract  # noqa: E402

ROOT = contract.ROOT
OUT = ROOT / "core/mcp/resources/ui-kit"
STYLESHEETS = [ROOT / "shell/src/kit/ui-kit.css", ROOT / "shell/src/kit/kit-components.css"]
GENERATED_BY = ("scripts/ui_kit_reference/generate.py writes this file from its class lists and the kit "
                "stylesheet; do not edit it by hand.")


def stylesheet_classes():
    text = "".join(path.read_text() for path in STYLESHEETS)
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return set(re.findall(r"\.((?:pv|is)-[A-Za-z0-9_-]+)", text))


def documents():
    core = [{"name": n, "purpose": p, "example": e, "category": c} for n, c, p, e in contract.CORE]
    kit = {"generatedBy": GENERATED_BY, "classes": census.census_entries()}
    known = stylesheet_classes()
    missing = [e["name"] for e in core + kit["classes"] if e["name"] not in known]
    if missing:
        sys.exit("not a selector of the kit stylesheet: " + ", ".join(missing))
    return {"contract.json": contract.contract(core), "kit-classes.json": kit}


def text(value):
    return json.dumps(value, indent=2, ensure_ascii=False) + "\n"


def main():
    check = "--check" in sys.argv[1:]
    stale = []
    for name, value in documents().items():
        path = OUT / name
        if check:
            if not path.exists() or path.read_text() != text(value):
                stale.append(name)
        else:
            OUT.mkdir(parents=True, exist_ok=True)
            path.write_text(text(value))
    if stale:
        sys.exit("out of date: " + ", ".join(stale) + "; run scripts/ui_kit_reference/generate.py")


if __name__ == "__main__":
    main()
