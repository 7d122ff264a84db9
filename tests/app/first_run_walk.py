#!/usr/bin/python3
"""The first run as a person takes it, driven from outside the program.

The real brevicanto binary runs under Xvfb with a system tray (trayer), on a
fresh private home, its accessibility tree published on a private AT-SPI bus.
Buttons are found in that tree and pressed with real pointer events
(xdotool). The program fetches its speech model from a loopback model hub
(HF_ENDPOINT) and writes notes through a loopback Ollama server, both served
by first_run_services. The walk: every onboarding page, the settings window
that opens after it, a new recording with espeak-ng speech played into the
test output, the live transcript, Stop Recording, processing, and the notes
on the meeting page.

Needs the test services (scripts/with-test-services: PulseAudio with the null
sink "test_out"). Screenshots of every step and the logs are left in the
artefacts folder. Everything started here is stopped by pid at the end, also
on failure.
"""

import argparse
import ctypes
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse

SCREEN = (1280, 800)
# Generous bounds: the walk must pass on two busy cores with a sanitizer build.
STARTUP = 180
STEP = 180
DOWNLOAD = 600
LIVE_TEXT = 600
PROCESSING = 900

SPOKEN = [
    "Good morning everyone, thank you for joining the weekly planning call.",
    "We agreed to ship the new release in May, after the last round of testing.",
    "Please send me your notes by Friday so that I can write the summary.",
]
NOTES_SUMMARY = "We agreed to ship in May."
LIVE_WORD = "w5 w5 w5"  # the tiny speech model writes " w5" for every 0.32 s of speech


class WalkFailed(Exception):
    pass


def deadline_loop(seconds, interval=0.5):
    """Yields until `seconds` have passed; the caller breaks out when its condition holds."""
    end = time.monotonic() + seconds
    while True:
        yield
        if time.monotonic() >= end:
            return
        time.sleep(interval)


def read_line_from(fd, seconds, what):
    """One line written by a child to the pipe `fd`, within `seconds`."""
    data = b""
    end = time.monotonic() + seconds
    while b"\n" not in data:
        left = end - time.monotonic()
        if left <= 0:
            raise WalkFailed(f"{what} did not report within {seconds} s")
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            chunk = os.read(fd, 4096)
            if not chunk:
                raise WalkFailed(f"{what} ended before reporting")
            data += chunk
    os.close(fd)
    return data.split(b"\n", 1)[0].decode().strip()


class XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessage), ("pad", ctypes.c_long * 24)]


class XDisplay:
    """The few Xlib calls the walk makes itself, through ctypes."""

    def __init__(self, name):
        x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XGetSelectionOwner.restype = ctypes.c_ulong
        x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11 = x11
        self.connection = x11.XOpenDisplay(name.encode())
        if not self.connection:
            raise WalkFailed(f"cannot open the display {name}")

    def atom(self, name):
        return self.x11.XInternAtom(self.connection, name.encode(), 0)

    def has_tray(self):
        return self.x11.XGetSelectionOwner(self.connection, self.atom("_NET_SYSTEM_TRAY_S0")) != 0

    def ask_to_close(self, window):
        """What a window manager's close button does: WM_DELETE_WINDOW."""
        event = XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = self.atom("WM_PROTOCOLS")
        event.xclient.format = 32
        event.xclient.data[0] = self.atom("WM_DELETE_WINDOW")
        self.x11.XSendEvent(self.connection, window, 0, 0, ctypes.byref(event))
        self.x11.XFlush(self.connection)

    def close(self):
        self.x11.XCloseDisplay(self.connection)


class Walk:
    def __init__(self, program, services, artefacts):
        self.program_path = program
        self.services_path = services
        self.artefacts = artefacts
        self.shots = os.path.join(artefacts, "screenshots")
        self.logs = os.path.join(artefacts, "logs")
        self.root = tempfile.mkdtemp(prefix="brevicanto-first-run-")
        self.processes = []  # (name, Popen), stopped in reverse order
        self.shot_count = 0
        self.last_shot = None
        self.display = None
        self.x = None
        self.env = None
        self.program = None
        self.app = None
        self.pyatspi = None
        shutil.rmtree(artefacts, ignore_errors=True)
        os.makedirs(self.shots)
        os.makedirs(self.logs)

    # ------------------------------------------------------------ processes

    def start(self, name, argv, env=None, **kwargs):
        log = open(os.path.join(self.logs, name + ".log"), "wb")
        kwargs.setdefault("stdout", log)
        kwargs.setdefault("stderr", subprocess.STDOUT)
        process = subprocess.Popen(argv, env=env if env is not None else self.env, **kwargs)
        log.close()
        self.processes.append((name, process))
        return process

    @staticmethod
    def stop(name, process, seconds=30):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(seconds)
            except subprocess.TimeoutExpired:
                print(f"first-run walk: {name} (pid {process.pid}) ignored SIGTERM; killing it", file=sys.stderr)
                process.kill()
                process.wait()

    def stop_all(self):
        if self.x is not None:
            self.x.close()
            self.x = None
        for name, process in reversed(self.processes):
            try:
                self.stop(name, process)
            except Exception as error:  # keep stopping the others
                print(f"first-run walk: stopping {name}: {error}", file=sys.stderr)
        self.processes.clear()
        # Whatever our children left behind (the accessibility bus's own
        # daemon, its registry) was handed to this process, the subreaper.
        self.stop_orphans()
        shutil.rmtree(self.root, ignore_errors=True)

    @staticmethod
    def process_state(pid):
        """(state, parent pid) of a process, or None once it is gone."""
        try:
            with open(f"/proc/{pid}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            return fields[0], int(fields[1])
        except (OSError, IndexError, ValueError):
            return None

    def stop_orphans(self):
        me = os.getpid()
        for _ in range(3):
            orphans = []
            for entry in os.listdir("/proc"):
                if entry.isdigit():
                    state = self.process_state(int(entry))
                    if state is not None and state[1] == me and state[0] != "Z":
                        orphans.append(int(entry))
            if not orphans:
                break
            for pid in orphans:
                try:
                    os.kill(pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
            for _ in deadline_loop(10, 0.1):
                try:
                    while os.waitpid(-1, os.WNOHANG)[0] > 0:
                        pass
                except ChildProcessError:
                    break
                if all((self.process_state(pid) or ("Z",))[0] == "Z" for pid in orphans):
                    break
            for pid in orphans:
                try:
                    os.kill(pid, signal.SIGKILL)
                    os.waitpid(pid, 0)
                except (ProcessLookupError, ChildProcessError):
                    pass

    # ------------------------------------------------------------ the desktop

    def make_home(self):
        home = os.path.join(self.root, "home")
        dirs = {name: os.path.join(self.root, name) for name in ("config", "data", "cache", "runtime")}
        for folder in [home, *dirs.values()]:
            os.makedirs(folder, mode=0o700)
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("XDG_", "DBUS_", "QT_", "WAYLAND", "DISPLAY", "AT_SPI", "HF_"))}
        # The test PulseAudio server stays reachable from the private home.
        env["PULSE_SERVER"] = "unix:" + os.path.join(os.environ["PULSE_RUNTIME_PATH"], "native")
        for cookie in (os.path.join(os.environ.get("XDG_CONFIG_HOME", ""), "pulse", "cookie"),
                       os.path.join(os.environ.get("HOME", ""), ".config", "pulse", "cookie")):
            if os.path.isfile(cookie):
                env["PULSE_COOKIE"] = cookie
                break
        env.update(HOME=home, XDG_CONFIG_HOME=dirs["config"], XDG_DATA_HOME=dirs["data"],
                   XDG_CACHE_HOME=dirs["cache"], XDG_RUNTIME_DIR=dirs["runtime"], GSETTINGS_BACKEND="memory")
        self.env = env
        self.dirs = dirs

    def start_display(self):
        read_end, write_end = os.pipe()
        self.start("xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
                            "-nolisten", "tcp"], pass_fds=(write_end,))
        os.close(write_end)
        self.display = ":" + read_line_from(read_end, STARTUP, "Xvfb")
        self.env["DISPLAY"] = self.display
        self.x = XDisplay(self.display)

    def start_session_bus(self):
        # A bus of the walk's own, with no service activation: nothing starts
        # on it behind the walk's back.
        config = os.path.join(self.root, "session-bus.conf")
        with open(config, "w") as out:
            out.write(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={self.dirs['runtime']}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
""")
        read_end, write_end = os.pipe()
        self.start("session-bus", ["dbus-daemon", "--nofork", "--config-file=" + config,
                                   f"--print-address={write_end}"], pass_fds=(write_end,))
        os.close(write_end)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = read_line_from(read_end, STARTUP, "dbus-daemon")

    def bus_has(self, name):
        reply = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name],
                               env=self.env, capture_output=True, text=True, timeout=60)
        return "boolean true" in reply.stdout

    def start_accessibility_bus(self):
        self.start("at-spi-bus", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        for _ in deadline_loop(STARTUP):
            if self.bus_has("org.a11y.Bus"):
                return
        raise WalkFailed("the accessibility bus (at-spi-bus-launcher) did not start")

    def start_tray(self):
        self.start("trayer", ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                              "--height", "26", "--SetDockType", "true", "--transparent", "false",
                              "--tint", "0xd8d8d8"])
        for _ in deadline_loop(STARTUP):
            if self.x.has_tray():
                return
        raise WalkFailed("the system tray (trayer) did not start")

    def start_services(self):
        addresses = os.path.join(self.root, "addresses")
        env = dict(self.env, BREVICANTO_TEST_DATA=os.environ.get("BREVICANTO_TEST_DATA", ""),
                   BREVICANTO_SOURCE_DIR=os.environ.get("BREVICANTO_SOURCE_DIR", ""))
        self.services = self.start("services", [self.services_path, os.path.join(self.root, "services"), addresses],
                                   env=env, stdin=subprocess.PIPE)
        for _ in deadline_loop(STARTUP):
            if os.path.exists(addresses):
                break
            if self.services.poll() is not None:
                raise WalkFailed(f"first_run_services ended ({self.services.returncode}); see {self.logs}/services.log")
        else:
            raise WalkFailed("first_run_services did not start its servers")
        with open(addresses) as lines:
            self.addresses = dict(line.split(" ", 1) for line in lines.read().splitlines())

    def services_requests(self):
        """Closes the services' input, which ends them; their log then lists every request."""
        self.services.stdin.close()
        self.services.wait(120)
        with open(os.path.join(self.logs, "services.log")) as log:
            return log.read()

    # ------------------------------------------------------------ the program

    def start_program(self):
        # The one thing a fresh home cannot find by itself: the loopback
        # Ollama server's port.
        settings = os.path.join(self.dirs["config"], "Brevicanto")
        os.makedirs(settings)
        with open(os.path.join(settings, "defaults.json"), "w") as out:
            json.dump({"settings.ollamaBaseURL": {"type": "string", "value": self.addresses["ollama"]}}, out)
        env = dict(self.env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   QT_ACCESSIBILITY="1", HF_ENDPOINT=self.addresses["hub"],
                   BREVICANTO_UPDATE_FEED="http://127.0.0.1:9/feed.json", BREVICANTO_API_BASE="http://127.0.0.1:9/",
                   BREVICANTO_ENGINE_THREADS="2")
        self.program = self.start("brevicanto", [self.program_path], env=env)

        os.environ.update(DISPLAY=self.display, DBUS_SESSION_BUS_ADDRESS=self.env["DBUS_SESSION_BUS_ADDRESS"])
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        import pyatspi  # reads the buses above when first used
        self.pyatspi = pyatspi
        for _ in deadline_loop(STARTUP):
            self.check_program()
            desktop = pyatspi.Registry.getDesktop(0)
            for index in range(desktop.childCount):
                app = desktop.getChildAtIndex(index)
                try:
                    if app is not None and app.get_process_id() == self.program.pid:
                        self.app = app
                        return
                except Exception:
                    continue
        raise WalkFailed("the program never appeared on the accessibility bus")

    def check_program(self):
        if self.program.poll() is not None:
            raise WalkFailed(f"the program ended with {self.program.returncode}; see {self.logs}/brevicanto.log")

    # ------------------------------------------------------------ the accessibility tree

    def showing(self, accessible):
        states = accessible.getState()
        return states.contains(self.pyatspi.STATE_SHOWING) and states.contains(self.pyatspi.STATE_VISIBLE)

    def texts(self, accessible):
        found = [accessible.name or ""]
        try:
            text = accessible.queryText()
            found.append(text.getText(0, min(text.characterCount, 20000)))
        except NotImplementedError:
            pass
        return found

    def each_showing(self, accessible, depth=0):
        """(object, depth) of every showing object under `accessible` (windows included), depth first."""
        if depth > 60:
            return
        try:
            count = accessible.childCount
        except Exception:
            return
        for index in range(count):
            try:
                child = accessible.getChildAtIndex(index)
                if child is None or not self.showing(child):
                    continue
            except Exception:  # gone while we looked
                continue
            yield child, depth
            yield from self.each_showing(child, depth + 1)

    def find(self, match):
        self.app.clearCache()
        for accessible, _ in self.each_showing(self.app):
            try:
                if match(accessible):
                    return accessible
            except Exception:
                continue
        return None

    def button(self, name):
        roles = (self.pyatspi.ROLE_PUSH_BUTTON, self.pyatspi.ROLE_TOGGLE_BUTTON)
        return lambda a: a.getRole() in roles and a.name == name

    def text_containing(self, fragment):
        return lambda a: any(fragment in text for text in self.texts(a))

    def wait_for(self, match, seconds, what, enabled=False):
        """The first showing object that matches; how long it took goes to the walk's log."""
        start = time.monotonic()
        for _ in deadline_loop(seconds):
            self.check_program()
            found = self.find(match)
            if found is not None and (not enabled or found.getState().contains(self.pyatspi.STATE_ENABLED)):
                self.note(f"{what} after {time.monotonic() - start:.1f} s")
                return found
        raise WalkFailed(f"{what} did not show within {seconds} s")

    def wait_gone(self, accessible, seconds, what, name=None):
        """Waits until `accessible` is hidden, destroyed or no longer named `name`
        (a button that turns into another)."""
        for _ in deadline_loop(seconds):
            self.check_program()
            try:
                accessible.clearCache()
                if not self.showing(accessible) or (name is not None and accessible.name != name):
                    return
            except Exception:  # destroyed
                return
        raise WalkFailed(f"{what} was still showing after {seconds} s")

    def click(self, accessible):
        """A real pointer click in the middle of the object."""
        extents = accessible.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        x, y = extents.x + extents.width // 2, extents.y + extents.height // 2
        if not (0 <= x < SCREEN[0] and 0 <= y < SCREEN[1]):
            raise WalkFailed(f"\"{accessible.name}\" lies off the screen at {x},{y}")
        self.note(f"click \"{accessible.name}\" at {x},{y}")
        # No --sync: xdotool then waits for a pointer motion, and a pointer
        # already at the spot (the same button place on the next page) never
        # moves; it gave up after some 15 s. The X server takes the move and
        # the click in the order they are sent.
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], env=self.env,
                       check=True, timeout=60)

    def press(self, name, seconds=STEP):
        """Waits for the enabled button `name`, clicks it and waits until the page moved on."""
        button = self.wait_for(self.button(name), seconds, f"the button \"{name}\"", enabled=True)
        self.click(button)
        self.wait_gone(button, STEP, f"the button \"{name}\" (the click changed nothing)", name)

    def mapped_windows(self, title):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(title)}$"],
                               env=self.env, capture_output=True, text=True, timeout=60)
        return [int(window) for window in found.stdout.split()]

    def close_window(self, frame):
        """Closes a top-level window as its close button would."""
        title = frame.name
        windows = self.mapped_windows(title)
        if not windows:
            raise WalkFailed(f"no X window is titled \"{title}\"")
        for window in windows:
            self.x.ask_to_close(window)
        self.wait_gone(frame, STEP, f"the window \"{title}\" (asked to close)")
        # Off the screen too, so that the next click reaches what lay beneath.
        for _ in deadline_loop(STEP):
            if not self.mapped_windows(title):
                return
        raise WalkFailed(f"the window \"{title}\" stayed on the screen after it closed")

    # ------------------------------------------------------------ evidence

    def note(self, line):
        """One line of the walk's own log (logs/walk.log), with the time."""
        with open(os.path.join(self.logs, "walk.log"), "a") as log:
            log.write(f"{time.strftime('%H:%M:%S')} {line}\n")

    def screenshot(self, name):
        self.shot_count += 1
        path = os.path.join(self.shots, f"{self.shot_count:02d}-{name}.png")
        result = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "x11grab", "-video_size",
                                 f"{SCREEN[0]}x{SCREEN[1]}", "-i", self.display, "-frames:v", "1", path],
                                env=self.env, capture_output=True, text=True, timeout=120)
        if result.returncode == 0:
            self.last_shot = path
            self.note(f"screenshot {path}")
        else:
            print(f"first-run walk: screenshot {path} failed: {result.stderr.strip()}", file=sys.stderr)
        return path

    def dump_tree(self):
        """The showing part of the program's accessibility tree, into the logs; its path."""
        path = os.path.join(self.logs, "accessibility-tree.txt")
        self.app.clearCache()
        with open(path, "w") as out:
            for accessible, depth in self.each_showing(self.app):
                try:
                    texts = [text for text in self.texts(accessible) if text]
                    out.write(f"{'  ' * depth}{accessible.getRoleName()} {texts!r}\n")
                except Exception:  # gone while we looked
                    continue
        return path

    # ------------------------------------------------------------ the walk

    def onboarding(self):
        self.wait_for(self.button("Let's set it up"), STARTUP, "the welcome page")
        self.screenshot("welcome")
        self.press("Let's set it up")

        self.wait_for(self.button("Continue"), STEP, "the permissions page's Continue", enabled=True)
        self.screenshot("permissions")
        self.press("Continue")

        # The speech model downloads by itself from the loopback hub.
        self.wait_for(self.text_containing("Setting up transcription."), STEP, "the transcription model page")
        self.screenshot("transcription-model")
        self.wait_for(self.button("Continue"), DOWNLOAD, "the downloaded speech model's Continue", enabled=True)
        self.screenshot("transcription-model-installed")
        self.press("Continue")

        self.wait_for(self.text_containing("Ollama detected"), STEP, "Ollama detected on the notes page")
        self.wait_for(self.text_containing("Llama 3.1"), STEP, "the installed model on the notes page")
        self.screenshot("notes-engine")
        self.press("Continue")

        # The assistant page comes only when the assistant's desktop program is installed.
        assistant, privacy = self.button("Add to Claude"), self.button("Read the full policy")
        page = self.wait_for(lambda a: assistant(a) or privacy(a), STEP, "the assistant or the privacy page")
        if page.name == "Add to Claude":
            self.screenshot("assistant")
            self.press("Continue")
            self.wait_for(privacy, STEP, "the privacy page")
        self.screenshot("privacy")
        self.press("Continue")

        self.wait_for(self.button("Start your first meeting"), STEP, "the ready page")
        self.screenshot("ready")
        self.press("Finish")

        # No calendar was added: the settings open on their Calendar page over
        # the library. Closed as a person would.
        settings = self.wait_for(lambda a: a.name == "Brevicanto Settings" and a.parent == self.app, STEP,
                                 "the settings window")
        if settings.getRole() not in (self.pyatspi.ROLE_FRAME, self.pyatspi.ROLE_WINDOW, self.pyatspi.ROLE_DIALOG):
            raise WalkFailed(f"the settings window shows as a {settings.getRoleName()}, not as a window")
        self.wait_for(self.text_containing("No calendar added yet"), STEP, "the settings' Calendar page")
        self.screenshot("settings-calendar")
        self.close_window(settings)

    def speak_until(self, match, seconds, what):
        """Plays the sentences into the default output, over and over, until `match` shows."""
        speech = os.path.join(self.root, "speech.wav")
        subprocess.run(["espeak-ng", "-s", "150", "-w", speech, " ".join(SPOKEN)], check=True, timeout=120,
                       env=self.env, capture_output=True)
        player = None
        try:
            for _ in deadline_loop(seconds):
                self.check_program()
                if player is None or player.poll() is not None:
                    player = subprocess.Popen(["paplay", "--device=test_out", speech], env=self.env,
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                found = self.find(match)
                if found is not None:
                    return found
            raise WalkFailed(f"{what} did not show within {seconds} s of speech")
        finally:
            if player is not None and player.poll() is None:
                player.terminate()
                player.wait(30)

    def first_meeting(self):
        self.wait_for(self.button("Start recording"), STEP, "the empty library")
        self.screenshot("library")
        self.press("New recording")

        self.wait_for(self.button("Stop recording"), STEP, "the recording's Stop recording", enabled=True)
        self.screenshot("recording")
        self.speak_until(self.text_containing(LIVE_WORD), LIVE_TEXT, "the live transcript")
        self.screenshot("live-transcript")

        self.press("Stop recording")
        self.screenshot("processing")
        self.wait_for(self.text_containing(NOTES_SUMMARY), PROCESSING, "the meeting's notes")
        self.screenshot("notes")

    def check_library(self):
        path = os.path.join(self.dirs["data"], "Brevicanto", "meetings.json")
        with open(path) as saved:
            meetings = json.load(saved)
        if len(meetings) != 1:
            raise WalkFailed(f"{path} holds {len(meetings)} meetings, not the one recorded")
        meeting = meetings[0]
        segments = (meeting.get("transcript") or {}).get("segments", [])
        words = " ".join(segment.get("text", "") for segment in segments)
        if LIVE_WORD not in words:
            raise WalkFailed(f"the saved meeting's transcript has no speech: {words!r}")
        if NOTES_SUMMARY not in json.dumps(meeting):
            raise WalkFailed("the saved meeting has no notes")
        if not meeting.get("endedAt"):
            raise WalkFailed("the saved meeting never ended")
        for track in ("micAudioURL", "systemAudioURL"):
            local = urllib.parse.unquote(urllib.parse.urlparse(meeting.get(track, "")).path)
            if not local or not os.path.getsize(local):
                raise WalkFailed(f"the meeting's {track} is missing or empty: {local!r}")

    def check_settings(self):
        """What onboarding's finish wrote: the models the walk chose."""
        path = os.path.join(self.dirs["config"], "Brevicanto", "defaults.json")
        with open(path) as saved:
            settings = {key: value.get("value") for key, value in json.load(saved).items()}
        expected = {"settings.transcriptionBackend": "parakeet", "settings.provider": "ollama",
                    "settings.ollamaModel": "llama3.1:8b", "onboarding.completed": True}
        wrong = {key: settings.get(key) for key, value in expected.items() if settings.get(key) != value}
        if wrong:
            raise WalkFailed(f"{path} holds {wrong} after onboarding, not {expected}")

    def quit_program(self):
        self.program.terminate()
        try:
            code = self.program.wait(120)
        except subprocess.TimeoutExpired:
            raise WalkFailed("the program did not end within 120 s of SIGTERM")
        if code != 0:
            raise WalkFailed(f"the program ended with {code} on SIGTERM; see {self.logs}/brevicanto.log")
        with open(os.path.join(self.logs, "brevicanto.log"), errors="replace") as log:
            output = log.read()
        for fault in ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer"):
            if fault in output:
                raise WalkFailed(f"the program reported \"{fault}\"; see {self.logs}/brevicanto.log")

    def check_requests(self):
        requests = self.services_requests()
        parakeet = "hub /csukuangfj/sherpa-onnx-nemo-parakeet-tdt-0.6b-v3-int8/resolve/main/"
        for expected in (parakeet + "encoder.int8.onnx", parakeet + "decoder.int8.onnx",
                         parakeet + "joiner.int8.onnx", parakeet + "tokens.txt",
                         "ollama GET /api/tags", "ollama POST /api/chat"):
            if expected not in requests:
                raise WalkFailed(f"the loopback servers never saw \"{expected}\"; see {self.logs}/services.log")

    def run(self):
        self.make_home()
        self.start_services()
        self.start_display()
        self.start_session_bus()
        self.start_accessibility_bus()
        self.start_tray()
        self.start_program()
        self.onboarding()
        self.first_meeting()
        self.quit_program()
        self.check_settings()
        self.check_library()
        self.check_requests()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--services", required=True)
    parser.add_argument("--artefacts", required=True)
    options = parser.parse_args()
    if os.environ.get("BREVICANTO_TEST_SERVICES") != "1":
        print("first-run walk: run it inside scripts/with-test-services (make test does)", file=sys.stderr)
        return 1
    # Daemons our children leave behind become ours, so they can be stopped by pid.
    PR_SET_CHILD_SUBREAPER = 36
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)

    walk = Walk(os.path.abspath(options.program), os.path.abspath(options.services),
                os.path.abspath(options.artefacts))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        walk.run()
    except Exception as error:
        if walk.display:
            walk.screenshot("failure")
        if walk.app is not None:
            try:
                print(f"  accessibility tree: {walk.dump_tree()}", file=sys.stderr)
            except Exception as dump_error:
                print(f"  (no accessibility tree: {dump_error})", file=sys.stderr)
        print(f"FAIL first-run walk: {error}", file=sys.stderr)
        print(f"  last screenshot: {walk.last_shot}", file=sys.stderr)
        print(f"  logs: {walk.logs}", file=sys.stderr)
        return 1
    finally:
        walk.stop_all()
    print(f"PASS first-run walk; screenshots in {walk.shots}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
