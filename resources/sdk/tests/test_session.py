"""A plugin process driven through its pipes by a fake host: the session as the plugin sees it."""

import json
import os
import sys
import textwrap
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from fake_host import HostError, PluginProcess  # noqa: E402


def plugin(body):
    return "from plivor_sdk import Plugin, RpcError\napp = Plugin()\n" + textwrap.dedent(body) + "\napp.run()\n"


class StartOrder(unittest.TestCase):
    def test_initialize_then_subscriptions_then_ready_then_timers(self):
        source = plugin("""
            @app.on_provider("cpu")
            def cpu(data):
                app.render("main", "tile", "cpu %s" % data["load"])

            @app.on_provider("battery", 5000)
            def battery(data):
                pass

            @app.on_ready
            def ready():
                app.render("main", "tile", "ready")

            @app.every(0.05)
            def tick():
                app.render("main", "flyout", "tick")

            @app.command("size.get", description="the size", input_schema={"type": "object"},
                         output_schema={"type": "integer"})
            def size(arguments):
                return 42
        """)
        with PluginProcess(source) as p:
            answer = p.initialize()
            self.assertEqual(answer["result"], {"commands": [
                {"name": "size.get", "description": "the size", "inputSchema": {"type": "object"},
                 "outputSchema": {"type": "integer"}}], "actions": {"main": []}})
            p.wait_for(lambda: any(r.get("html") == "tick" for r in p.notifications("ui.render")))
            sent = [m for m in p.received if m.get("method") in ("provider.subscribe", "ui.render")]
            self.assertEqual([m["method"] for m in sent[:3]], ["provider.subscribe", "provider.subscribe", "ui.render"])
            self.assertEqual([m["params"] for m in sent[:2]],
                             [{"kind": "cpu", "intervalMs": 0}, {"kind": "battery", "intervalMs": 5000}])
            self.assertEqual([m["id"] for m in sent[:2]], [1, 2])
            self.assertEqual(sent[2]["params"], {"tileId": "main", "target": "tile", "html": "ready"})
            self.assertEqual(sent[3]["params"]["html"], "tick")
            p.notify("provider.data", {"data": {"load": 7}, "kind": "cpu", "tsMs": 1})
            p.wait_for(lambda: any(r["html"] == "cpu 7" for r in p.notifications("ui.render")))
            self.assertEqual(p.request("shutdown")["result"], {})
            self.assertEqual(p.exit_code(), 0)


class ProviderData(unittest.TestCase):
    def test_each_sample_reaches_the_handlers_of_its_kind_only(self):
        source = plugin("""
            import json

            @app.on_provider("cpu")
            def cpu(data):
                app.render("main", "tile", "cpu %s" % json.dumps(data))

            @app.on_provider("media", 1000)
            def media(data):
                app.render("main", "flyout", "media %s" % json.dumps(data))

            @app.on_provider("media", 1000)
            def media_too(data):
                app.render("main", "hover", "media too")

            @app.command("mark", description="a marker")
            def mark(arguments):
                return arguments
        """)
        # (params, what renders); a sample renders nothing unless its kind names a subscription.
        cases = [
            ({"data": {"usagePercent": 1}, "kind": "cpu", "tsMs": 5}, [("tile", 'cpu {"usagePercent": 1}')]),
            ({"data": None, "kind": "media", "tsMs": 6}, [("flyout", "media null"), ("hover", "media too")]),
            ({"data": {"x": 1}, "kind": "memory", "tsMs": 7}, []),        # not subscribed
            ({"data": {"x": 1}, "identity": "cpu:2000", "tsMs": 8}, []),  # no kind
            ({"data": {"x": 1}, "kind": ["cpu"], "tsMs": 9}, []),
            ({"data": {"x": 1}, "kind": "CPU", "tsMs": 10}, []),
        ]
        with PluginProcess(source) as p:
            p.initialize()
            for n, (params, expected) in enumerate(cases):
                before = len(p.notifications("ui.render"))
                p.notify("provider.data", params)
                # Handlers run in order, so once this answer is back every render of the sample is sent.
                self.assertEqual(p.request("command.call", {"command": "mark", "arguments": n})["result"], n)
                got = [(r["target"], r["html"]) for r in p.notifications("ui.render")[before:]]
                self.assertEqual(got, expected, params)
            self.assertEqual(p.logs("error"), [])


class Serving(unittest.TestCase):
    SOURCE = plugin("""
        import threading, time

        @app.on_action("main", "save")
        def save(value):
            app.render("main", "flyout", "saved %s" % json.dumps(value, sort_keys=True))

        @app.on_action("other")
        def any_action(action, value):
            app.render("other", "tile", "%s:%s" % (action, value))

        @app.on_action("main", "slow")
        def slow(value):
            time.sleep(1.5)
            app.render("main", "tile", "slow done")

        @app.on_settings_changed
        def changed(settings):
            app.render("main", "tile", "settings %s / %s" % (json.dumps(settings), json.dumps(app.settings)))

        @app.command("echo", description="echoes its arguments")
        def echo(arguments):
            return {"got": arguments}

        @app.command("fail", description="always fails")
        def fail(arguments):
            raise KeyError("nope")

        @app.command("opaque", description="returns no JSON")
        def opaque(arguments):
            return object()

        import json
    """)

    def test_events_settings_and_commands_reach_their_handlers(self):
        with PluginProcess(self.SOURCE, tiles=("main", "other")) as p:
            answer = p.initialize(settings={"a": 1})
            # The actions each tile handles; "other" takes every action, so it is left out.
            self.assertEqual(answer["result"]["actions"], {"main": ["save", "slow"]})
            p.notify("event", {"tileId": "main", "action": "save", "value": {"folder": "x"}})
            p.notify("event", {"tileId": "other", "action": "poke", "value": 3})
            p.notify("event", {"tileId": "main", "action": "missing"})
            p.notify("event", {"tileId": "main", "action": "missing"})
            # The click on the tile itself, which the bar sends whatever the plugin handles.
            p.notify("event", {"tileId": "main", "action": "tile"})
            p.notify("settings.changed", {"settings": {"b": 2}})
            htmls = lambda: [r["html"] for r in p.notifications("ui.render")]
            p.wait_for(lambda: len(htmls()) >= 3)
            self.assertEqual(htmls(), ['saved {"folder": "x"}', "poke:3", 'settings {"b": 2} / {"b": 2}'])
            self.assertEqual(p.request("command.call", {"arguments": {"n": 1}, "command": "echo"})["result"],
                             {"got": {"n": 1}})
            failed = p.request("command.call", {"arguments": {}, "command": "fail"})["error"]
            self.assertEqual(failed, {"code": -32000, "message": "command \"fail\" failed: KeyError: 'nope'"})
            self.assertEqual(p.request("command.call", {"arguments": {}, "command": "opaque"})["error"]["code"], -32603)
            self.assertEqual(p.request("command.call", {"arguments": {}, "command": "nope"})["error"]["code"], -32601)
            self.assertEqual(p.request("no.such.method")["error"],
                             {"code": -32601, "message": 'unknown method "no.such.method"'})
            warns = [w["message"] for w in p.logs("warn")]
            self.assertEqual(warns.count('action "missing" on tile "main" has no handler; add '
                                         '@app.on_action("main", "missing")'), 1)
            self.assertEqual([w for w in warns if '"tile"' in w], [])
            errors = [e["message"] for e in p.logs("error")]
            self.assertEqual(errors[0], "command \"fail\" failed: KeyError: 'nope'")
            self.assertIn("KeyError: 'nope'", p.logs("error")[0]["fields"]["traceback"])
            self.assertIn('command "opaque" returned a result the host cannot take', errors[1])
            self.assertEqual(len(errors), 2)

    def test_ping_is_answered_while_a_handler_runs(self):
        with PluginProcess(self.SOURCE, tiles=("main", "other")) as p:
            p.initialize()
            p.notify("event", {"tileId": "main", "action": "slow"})
            time.sleep(0.2)
            started = time.monotonic()
            self.assertEqual(p.request("ping")["result"], {})
            self.assertLess(time.monotonic() - started, 1.0)
            self.assertFalse(any(r["html"] == "slow done" for r in p.notifications("ui.render")))
            p.wait_for(lambda: any(r["html"] == "slow done" for r in p.notifications("ui.render")))

    def test_a_full_queue_refuses_requests_and_drops_notifications_once(self):
        with PluginProcess(self.SOURCE, tiles=("main", "other")) as p:
            p.initialize()
            p.notify("event", {"tileId": "main", "action": "slow"})
            time.sleep(0.2)
            for _ in range(1100):
                p.notify("settings.changed", {"settings": {}})
            busy = p.request("command.call", {"arguments": {}, "command": "echo"})
            self.assertEqual(busy["error"]["code"], -32000)
            self.assertIn("plugin is busy", busy["error"]["message"])
            dropped = [w for w in p.wait_notifications("log") if "notifications were dropped" in w["message"]]
            self.assertEqual(len(dropped), 1)
            self.assertEqual(p.request("ping")["result"], {})


class HandOver(unittest.TestCase):
    """The run thread reads while no handler runs; the reader thread reads while one keeps it busy."""

    def test_an_awaited_answer_is_read_while_a_handler_keeps_the_run_thread_busy(self):
        source = plugin("""
            import threading, time
            import plivor_sdk._serve
            plivor_sdk._serve.TAKEOVER = 600  # only a waiting request may bring the reader thread in
            later = {}

            @app.command("nested", description="asks the host from the handler")
            def nested(arguments):
                return app.get_settings()

            def ask(into, pause=0):
                time.sleep(pause)
                into.update(app.get_settings())

            @app.command("from_thread", description="a thread asks while the handler waits for it")
            def from_thread(arguments):
                got = {}
                t = threading.Thread(target=ask, args=(got,))
                t.start()
                t.join(5)
                return got

            @app.command("start", description="a thread asks the host while the run thread reads")
            def start(arguments):
                later["thread"] = threading.Thread(target=ask, args=(later, 0.2))
                later["thread"].start()
                return {}

            @app.command("join", description="waits for the thread that start began")
            def join(arguments):
                later.pop("thread").join(5)
                return dict(later)
        """)
        slow_answers = []

        def settings_get(params):
            if slow_answers:
                time.sleep(slow_answers.pop())
            return {"settings": {"k": 1}}

        with PluginProcess(source, answers={"settings.get": settings_get}) as p:
            p.initialize()
            for command in ("nested", "from_thread", "nested"):
                with self.subTest(command=command):
                    answer = p.request("command.call", {"arguments": {}, "command": command})
                    self.assertEqual(answer["result"], {"k": 1})
            # The request is sent while the run thread reads; its answer comes once a handler runs.
            # The reader thread, which read the last answer, hands reading back after one more line.
            time.sleep(0.2)
            self.assertEqual(p.request("ping")["result"], {})
            slow_answers.append(1.0)
            asked = len(p.requests("settings.get"))
            self.assertEqual(p.request("command.call", {"arguments": {}, "command": "start"})["result"], {})
            p.wait_for(lambda: len(p.requests("settings.get")) > asked)
            self.assertEqual(p.request("command.call", {"arguments": {}, "command": "join"})["result"], {"k": 1})

    def test_work_read_during_a_slow_handler_runs_after_it_in_order(self):
        source = plugin("""
            import time

            @app.on_action("main", "slow")
            def slow(value):
                time.sleep(1.0)
                app.render("main", "tile", "slow")

            @app.on_action("main", "mark")
            def mark(value):
                app.render("main", "tile", "mark %s" % value)

            @app.command("echo", description="renders and answers its argument")
            def echo(arguments):
                app.render("main", "tile", "echo %s" % arguments["n"])
                return arguments
        """)
        with PluginProcess(source) as p:
            p.initialize()
            htmls = lambda: [r["html"] for r in p.notifications("ui.render")]
            p.notify("event", {"tileId": "main", "action": "slow"})
            p.notify("event", {"tileId": "main", "action": "mark", "value": 1})
            echo = p.request("command.call", {"arguments": {"n": 2}, "command": "echo"}, wait=False)
            p.notify("event", {"tileId": "main", "action": "mark", "value": 3})
            self.assertEqual(p.request("ping")["result"], {})
            self.assertNotIn("slow", htmls())
            p.wait_for(lambda: "mark 3" in htmls())
            p.notify("event", {"tileId": "main", "action": "mark", "value": 4})
            p.wait_for(lambda: "mark 4" in htmls())
            self.assertEqual(htmls(), ["slow", "mark 1", "echo 2", "mark 3", "mark 4"])
            self.assertEqual(p.wait_for(lambda: p._responses.get(echo))["result"], {"n": 2})


    def test_the_plugin_serves_across_bursts_and_pauses(self):
        # Close requests make the run thread read; a pause gives reading back to the reader thread.
        source = plugin("""
            import time

            @app.command("echo", description="answers its argument")
            def echo(arguments):
                return arguments

            @app.on_action("main", "slow")
            def slow(value):
                time.sleep(1.0)
                app.render("main", "tile", "slow %s" % value)
        """)
        with PluginProcess(source) as p:
            p.initialize()
            htmls = lambda: [r["html"] for r in p.notifications("ui.render")]
            for round, pause in enumerate((0, 1.0, 0, 1.0)):
                with self.subTest(round=round, pause=pause):
                    time.sleep(pause)
                    for n in range(5):
                        answer = p.request("command.call", {"arguments": {"n": n}, "command": "echo"})
                        self.assertEqual(answer["result"], {"n": n})
                    time.sleep(pause)
                    p.notify("event", {"tileId": "main", "action": "slow", "value": round})
                    self.assertEqual(p.request("ping")["result"], {})
                    self.assertNotIn("slow %d" % round, htmls())
                    p.wait_for(lambda: "slow %d" % round in htmls())

class Failures(unittest.TestCase):
    def test_a_raising_timer_is_logged_once_per_failure_and_the_plugin_goes_on(self):
        source = plugin("""
            ticks = [0]

            @app.every(0.05)
            def tick():
                ticks[0] += 1
                app.log("info", "tick", n=ticks[0])
                raise ValueError("tick %d failed" % ticks[0])
        """)
        with PluginProcess(source) as p:
            p.initialize()
            p.wait_for(lambda: len(p.logs("error")) >= 3)
            self.assertEqual(p.request("ping")["result"], {})
            p.request("shutdown")
            p.exit_code()
            ticks = [e["fields"]["n"] for e in p.logs("info")]
            errors = p.logs("error")
            self.assertEqual(len(errors), len(ticks))
            for n, error in zip(ticks, errors):
                self.assertEqual(error["message"], "every(0.05) handler tick failed: ValueError: tick %d failed" % n)
                self.assertIn("Traceback (most recent call last)", error["fields"]["traceback"])
                self.assertIn('raise ValueError("tick %d failed" % ticks[0])', error["fields"]["traceback"])
            self.assertNotIn("Traceback", "".join(p.stderr))  # once: not also on stderr

    def test_print_and_stray_writes_never_reach_the_channel(self):
        source = plugin("""
            import os, subprocess, sys
            print("at import", end="")  # no line end: would glue onto the first message

            @app.on_ready
            def ready():
                print("from a handler")
                sys.__stdout__.write("through __stdout__\\n")
                sys.__stdout__.flush()
                os.write(1, b"raw fd 1\\n")
                subprocess.run([sys.executable, "-c", "print('from a child')"], check=True)
                app.render("main", "tile", "after the prints")
        """)
        with PluginProcess(source) as p:
            p.initialize()
            p.wait_notifications("ui.render")
            p.request("shutdown")
            p.exit_code()
            for raw in p.raw_stdout:
                self.assertEqual(json.loads(raw).get("jsonrpc"), "2.0")
            stderr = "".join(p.stderr)
            for text in ("at import", "from a handler", "through __stdout__", "raw fd 1", "from a child"):
                self.assertIn(text, stderr)

    def test_shutdown_and_a_closed_stdin_end_the_process_at_once(self):
        source = plugin("""
            import threading, time
            threading.Thread(target=time.sleep, args=(600,)).start()  # not a daemon
        """)
        for how in ("shutdown", "stdin"):
            with self.subTest(how=how), PluginProcess(source) as p:
                p.initialize()
                started = time.monotonic()
                if how == "shutdown":
                    self.assertEqual(p.request("shutdown")["result"], {})
                else:
                    p.close_stdin()
                self.assertEqual(p.exit_code(), 0)
                self.assertLess(time.monotonic() - started, 3)

    def test_lines_that_are_no_messages_are_ignored(self):
        with PluginProcess(plugin("")) as p:
            p.send_raw(b"not json\n[1,2]\n{\"jsonrpc\":\"1.0\",\"id\":9,\"method\":\"ping\"}\n\xff\xfe\n")
            p.initialize()
            self.assertEqual(p.request("ping")["result"], {})
            self.assertEqual(len(p.requests("ping")), 0)
            self.assertEqual([m.get("id") for m in p.received], [1, 2])


class AuthorErrors(unittest.TestCase):
    def test_mistakes_raise_texts_the_author_can_act_on(self):
        source = plugin("""
            early = app.t("main.title")
            app.t("main.title")
            try:
                app.get_settings()
            except RuntimeError as e:
                early_request = str(e)

            @app.on_ready
            def ready():
                app.log("info", "early", t=early, request=early_request)
                attempts = {
                    "undeclared": lambda: app.render("nope", "tile", "x"),
                    "target": lambda: app.render("main", "overlay", "x"),
                    "ttl": lambda: app.render("main", "popup", "x", ttl_ms=2 ** 32),
                    "html": lambda: app.render("main", "tile", 5),
                    "huge": lambda: app.render("main", "tile", "x" * 1_100_000),
                    "level": lambda: app.log("warning", "x"),
                    "popup": lambda: app.popups.show("main", "p1", "x"),
                    "audio": lambda: app.audio.play("a1", "sound.wav"),
                    "settings": lambda: app.set_settings([1]),
                    "saved": lambda: app.set_settings({"bad": 1}),
                }
                for name, attempt in attempts.items():
                    try:
                        attempt()
                        app.log("info", name, error=None)
                    except (TypeError, ValueError, RuntimeError, RpcError) as e:
                        app.log("info", name, error=str(e), type=type(e).__name__)
        """)
        refuse = lambda params: (_ for _ in ()).throw(HostError("saving settings failed: disk full", -32603))
        with PluginProcess(source, answers={"settings.set": refuse}) as p:
            p.initialize()
            p.wait_for(lambda: any(e["message"] == "saved" for e in p.logs("info")))
            info = {e["message"]: e["fields"] for e in p.logs("info")}
        self.assertEqual(info["early"]["t"], "main.title")
        self.assertIn("before the host initialized the plugin", info["early"]["request"])
        early_t = [w for w in p.logs("warn") if "ran before initialize" in w["message"]]
        self.assertEqual(len(early_t), 1)
        self.assertEqual(info["undeclared"]["error"], 'tile "nope" is not declared in plivor.json (declared: main); '
                                                      "add it to tiles or render into a declared id")
        for name, part in (("target", "not one of tile, flyout, hover, popup"), ("ttl", "ttl_ms 4294967296"),
                           ("html", "html must be a string"), ("huge", "at most 1048576 bytes"),
                           ("level", "log level"), ("popup", "ui.popup.show is not available"),
                           ("audio", "audio.play is not available"), ("settings", "needs a dict"),
                           ("saved", "saving settings failed: disk full")):
            self.assertIn(part, info[name]["error"] or "", name)
        self.assertEqual(info["saved"]["type"], "RpcError")
        self.assertEqual(p.notifications("ui.render"), [])

    def test_a_command_the_host_would_refuse_stops_the_plugin_at_import(self):
        with PluginProcess(plugin("""
            @app.command("bad name", description="x")
            def bad(arguments):
                pass
        """)) as p:
            self.assertEqual(p.exit_code(), 1)
            self.assertIn("command name 'bad name' is refused by the host", "".join(p.stderr))


class SettingsAndText(unittest.TestCase):
    def test_settings_round_trip_and_translations(self):
        source = plugin("""
            @app.on_ready
            def ready():
                fetched = app.get_settings()
                app.set_settings({**app.settings, "added": True})
                app.log("info", "state", fetched=fetched, after=app.settings, title=app.t("main.title"),
                        only_en=app.t("main.only"), host=app.t("settings.title"), missing=app.t("main.missing"),
                        language=app.language, capabilities=list(app.capabilities), plugin_id=app.plugin_id,
                        data_dir=str(app.data_dir), plugin_dir=str(app.plugin_dir), locale=app.locale,
                        folder_types=[type(app.data_dir).__name__, type(app.plugin_dir).__name__])
                app.t("main.missing")
        """)
        files = {"locales/en.json": json.dumps({"main.title": "Title", "main.only": "Only English"}),
                 "locales/de.json": json.dumps({"main.title": "Titel"})}
        stored = {"folder": "~/x"}
        with PluginProcess(source, files=files, answers={"settings.get": {"settings": stored}}) as p:
            p.initialize(language="de-CH", locale={"settings.title": "Einstellungen"}, settings={"old": 1},
                         capabilities=["commands", "popups", "audio"])
            state = p.wait_for(lambda: [e["fields"] for e in p.logs("info") if e["message"] == "state"])[0]
            self.assertEqual(p.requests("settings.set")[0]["params"], {"settings": {"folder": "~/x", "added": True}})
            missing = [w for w in p.logs("warn") if "main.missing" in w["message"]]
        self.assertEqual(state["fetched"], stored)
        self.assertEqual(state["after"], {"folder": "~/x", "added": True})
        self.assertEqual((state["title"], state["only_en"], state["host"], state["missing"]),
                         ("Titel", "Only English", "Einstellungen", "main.missing"))
        self.assertEqual(len(missing), 1)
        self.assertEqual(state["language"], "de-CH")
        self.assertEqual(state["capabilities"], ["commands", "popups", "audio"])
        self.assertEqual(state["plugin_id"], "probe")
        self.assertEqual((state["data_dir"], state["plugin_dir"]), (p.data_dir, p.plugin_dir))
        self.assertEqual(state["folder_types"], ["PosixPath", "PosixPath"])
        self.assertEqual(state["locale"], {"settings.title": "Einstellungen"})


class DesktopServices(unittest.TestCase):
    def test_popups_and_audio_speak_the_desktop_protocol(self):
        source = plugin("""
            @app.popups.on_event
            def popup_event(event):
                app.log("info", "popup event", **event)

            @app.audio.on_event
            def audio_event(status):
                app.log("info", "audio event", **status)

            @app.on_ready
            def ready():
                shown = app.popups.show("main", "p-1", "<b>hi</b>", sound="ding.wav")
                app.popups.show("main", "p-2", "<b>hi</b>", ttl_ms=3000, sound={"root": "data", "path": "a.wav"})
                app.popups.dismiss("main", "p-1")
                status = app.audio.play("song", "music/a.ogg", volume=40, loop=True)
                app.audio.seek("song", 1500)
                app.audio.set_volume("song", 10)
                app.log("info", "answers", shown=shown, status=status)
        """)
        answers = {"ui.popup.show": {"instanceId": "i-1", "state": "accepted"},
                   "ui.popup.dismiss": {"state": "dismissed"},
                   "audio.play": {"playbackId": "song", "state": "playing"},
                   "audio.seek": {}, "audio.setVolume": {}}
        with PluginProcess(source, answers=answers) as p:
            p.initialize(capabilities=["commands", "popups", "audio"])
            answered = p.wait_for(lambda: [e["fields"] for e in p.logs("info") if e["message"] == "answers"])[0]
            p.notify("ui.popup.event", {"instanceId": "i-1", "popupId": "p-1", "tileId": "main", "state": "shown",
                                        "reason": "surface"})
            p.notify("audio.event", {"playbackId": "song", "state": "ended"})
            p.wait_for(lambda: len(p.logs("info")) >= 3)
            sent = [(m["method"], m["params"]) for m in p.received if "id" in m and "method" in m]
        self.assertEqual(sent, [
            ("ui.popup.show", {"tileId": "main", "popupId": "p-1", "html": "<b>hi</b>",
                               "sound": {"root": "plugin", "path": "ding.wav"}}),
            ("ui.popup.show", {"tileId": "main", "popupId": "p-2", "html": "<b>hi</b>", "ttlMs": 3000,
                               "sound": {"root": "data", "path": "a.wav"}}),
            ("ui.popup.dismiss", {"tileId": "main", "popupId": "p-1"}),
            ("audio.play", {"playbackId": "song", "source": {"root": "plugin", "path": "music/a.ogg"}, "volume": 40,
                            "loop": True}),
            ("audio.seek", {"playbackId": "song", "positionMs": 1500}),
            ("audio.setVolume", {"playbackId": "song", "volume": 10}),
        ])
        self.assertEqual(answered["shown"], {"instanceId": "i-1", "state": "accepted"})
        self.assertEqual(answered["status"], {"playbackId": "song", "state": "playing"})
        events = {e["message"]: e["fields"] for e in p.logs("info")}
        self.assertEqual(events["popup event"]["state"], "shown")
        self.assertEqual(events["audio event"]["state"], "ended")


if __name__ == "__main__":
    unittest.main()
