"""Writes startup_order.txt: the functions of plivor that run from exec through its first minute and a
half (the start, a tile redrawn every second, the first timed checks), then its compiled-in documents.

    xvfb-run -a -s "-screen 0 1920x1080x24" python3 app/lifecycle/bench/startup_order.py \
        build/release/app/plivor [--runs 3]

The release preset links them first (lld's symbol ordering), so the start's code lies together:
a page fault maps the pages around it, and scattered start-up code would map most of the
program, and so would code first run later, beside cold code. Each run is the start-up
benchmark's start (five idle exec plugins) under callgrind, with the idle bench's SDK plugin
redrawing its tile every second and the terms accepted, kept running until 95 s after exec;
callgrind lists every function that ran. The runs are joined, as their paths differ a little. A
list that has gone stale costs only memory: names it no longer matches are skipped by the linker.
"""
import json, os, re, shutil, subprocess, sys, tempfile, time

from bench_start import ended, log_lines, start, wait_started

plivor = os.path.abspath(sys.argv[1])
runs = int(sys.argv[sys.argv.index("--runs") + 1]) if "--runs" in sys.argv else 3
out_path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "startup_order.txt")
idle_plugin = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../host/bench/idle_plugin")
# Past the first update check (60 s) and catalog refresh (90 s).
steady_until = 95


def with_ticking_tile(home):
    """The terms accepted (the bar, not the terms page) and the SDK plugin that redraws its tile."""
    json.dump({"schema": 1, "termsVersion": "9999-12-31", "acceptedAt": 0}, open(os.path.join(home, ".plivor/legal.json"), "w"))
    shutil.copytree(idle_plugin, os.path.join(home, ".plivor/plugins/idle-tick"))


def functions_of(profile, binary):
    """The mangled names of `binary`'s functions with a cost in a callgrind profile."""
    objects, names, found = {}, {}, set()
    current_object = current_fn = None
    for line in open(profile, errors="replace"):
        m = re.match(r"(c?)(ob|fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
        if m:
            table = objects if m.group(2) == "ob" else names
            if m.group(4):
                table[m.group(3)] = m.group(4)
            if not m.group(1):
                if m.group(2) == "ob":
                    current_object = table[m.group(3)]
                else:
                    current_fn = table[m.group(3)]
        elif (line[:1].isdigit() or line[:1] in "+-*") and current_object and os.path.realpath(current_object) == binary and current_fn:
            found.add(current_fn)
    # Addresses without a symbol and callgrind's own entries name no section.
    return {f for f in found if not f.startswith(("0x", "("))}


# The compiled-in documents the start itself reads: left among the start's other data.
read_at_start = ("locale_en_text", "theme_default_text", "theme_paper_text", "theme_terminal_text",
                 "theme_topbar_text", "terms_en_text")


def embedded_texts(binary):
    """The compiled-in documents (`*_text_bytes`) read only on demand, laid out together: a page
    fault maps the pages around it, and documents between the start's data would be mapped too."""
    listing = subprocess.run(["nm", "--defined-only", binary], capture_output=True, text=True, check=True).stdout
    names = {line.split()[2] for line in listing.splitlines()
             if len(line.split()) == 3 and line.split()[1] in "rR" and line.endswith("_text_bytesE")}
    return sorted(n for n in names if not any(f"{len(hot) + 6}{hot}_bytesE" in n for hot in read_at_start))


tmp = tempfile.mkdtemp(prefix="plivor-startup-order-")
names = set()
try:
    for i in range(runs):
        profile = os.path.join(tmp, f"callgrind-{i}.out")
        proc, home = start(["valgrind", "--tool=callgrind", "--demangle=no", "--dump-instr=no", "-q",
                            f"--callgrind-out-file={profile}", plivor], tmp, i,
                           prepare=with_ticking_tile, extra_env={"PLIVOR_IDLE_HZ": "1"})
        began = time.monotonic()
        try:
            if wait_started(home, 600) is None:
                raise SystemExit("plivor did not load its bar with five plugins running under callgrind")
            # The benchmark's settling second also holds the pages' boot, which is slow here.
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and len({l["fields"].get("surface") for l in log_lines(home)
                                                       if l["fields"].get("message") == "surface ready"}) < 2:
                time.sleep(0.2)
            time.sleep(max(3, steady_until - (time.monotonic() - began)))
        finally:
            ended(proc, 120)
        got = functions_of(profile, os.path.realpath(plivor))
        print(f"run {i + 1}: {len(got)} functions, {len(got - names)} new")
        names |= got
finally:
    shutil.rmtree(tmp, ignore_errors=True)

with open(out_path, "w") as out:
    out.write("# plivor's start-up functions, laid out first by the release preset's link.\n"
              "# Made by startup_order.py (in this folder) from a release build; names that no\n"
              "# longer exist are skipped.\n")
    for name in sorted(names):
        out.write(name + "\n")
    out.write("# The compiled-in documents the start does not read, together.\n")
    texts = embedded_texts(os.path.realpath(plivor))
    for name in texts:
        out.write(name + "\n")
print(f"{len(names)} functions and {len(texts)} documents written to {out_path}")
