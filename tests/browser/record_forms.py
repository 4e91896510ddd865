#!/usr/bin/python3
"""Records what headless Chromium submits for each form of a page when
nobody touches it.

    record_forms.py OUTDIR PAGE...

Each PAGE is served at http://feldkorb.test/pages/NAME (NAME: its file name)
by a server of our own on 127.0.0.1; the browser resolves feldkorb.test to
that server and every other host to nothing. For form N of the page (in tree
order, from 0) the page is loaded anew and the form's submit() is called, as
a script does it: no button is clicked, so no button is submitted. The one
request that follows is written to OUTDIR/STEM.formN.txt (STEM: NAME
without .html) as

    METHOD URL
    CONTENT-TYPE
    BODY

(the Content-Type line empty where the request has none, as for a GET; the
body as it came, without a line end of its own). A multipart boundary is
written as BOUNDARY, since the browser picks a new one each time. A form that
submits nothing within the time allowed is reported and written nowhere.
OUTDIR/STEM.fields.txt lists the fields the browser knows, one JSON array a
line: [form index or null, type, name, option index or null].

Exits 77 where no Chromium is found, 1 when a page or form failed, 0 else.
Everything runs within a bound of time and the browser's profile lives in a
temporary directory that is removed at the end.
"""
import fcntl
import http.server
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HOST = "feldkorb.test"
PAGE_PREFIX = "/pages/"
LOAD_TIMEOUT = 20
SUBMIT_TIMEOUT = 10
SKIP = 77


# The fields the browser knows, in tree order: every named input, select and
# text area that is no button, in a form or not, as [form index or null,
# type, name, option index or null]; a multiple select once per option, as
# the template has one key per option.
FIELDS_SCRIPT = """
Array.from(document.querySelectorAll('input, select, textarea'))
  .filter(e => e.name !== '' && !['submit', 'image', 'reset', 'button'].includes(e.type))
  .flatMap(e => {
    const form = e.form ? Array.from(document.forms).indexOf(e.form) : null;
    if (e.type === 'select-multiple')
      return Array.from(e.options).map((o, i) => [form, e.type, e.name, i]);
    return [[form, e.type, e.name, null]];
  })
"""


def find_chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


class Recorder:
    """The local server: serves the pages and records every other request."""

    def __init__(self, pages):
        self.pages = pages  # path -> bytes
        self.records = []
        self.arrived = threading.Condition()
        recorder = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length) if length else b""
                if self.command == "GET" and self.path in recorder.pages:
                    content = recorder.pages[self.path]
                    self.send_response(200)
                    self.send_header("Content-Type", "text/html")
                    self.send_header("Content-Length", str(len(content)))
                    self.send_header("Cache-Control", "no-store")
                    self.end_headers()
                    self.wfile.write(content)
                    return
                # A form's submission is a navigation; what the page loads
                # beside it (an image button's picture, the icon) is not.
                if self.headers.get("Accept", "").startswith("text/html"):
                    with recorder.arrived:
                        recorder.records.append(
                            (
                                self.command,
                                f"http://{self.headers.get('Host', '')}{self.path}",
                                self.headers.get("Content-Type", ""),
                                body,
                            )
                        )
                        recorder.arrived.notify_all()
                answer = b"ok\n"
                self.send_response(200)
                self.send_header("Content-Type", "text/plain")
                self.send_header("Content-Length", str(len(answer)))
                self.end_headers()
                self.wfile.write(answer)

            do_POST = do_GET

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def take(self, timeout):
        """The records that arrived, waiting up to timeout for a first one."""
        deadline = time.monotonic() + timeout
        with self.arrived:
            while not self.records and time.monotonic() < deadline:
                self.arrived.wait(deadline - time.monotonic())
            # A late second request would be a fault of the page; give it a
            # moment to show.
        time.sleep(0.2)
        with self.arrived:
            taken, self.records = self.records, []
        return taken

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Browser:
    """Headless Chromium driven through its DevTools protocol on a pipe
    (file descriptors 3 and 4 of the browser, messages ended by NUL)."""

    def __init__(self, chromium, port, profile):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        arguments = [
            chromium,
            "--headless",
            "--remote-debugging-pipe",
            f"--user-data-dir={profile}",
            # Only our own server is reachable, under its fixed name.
            f"--host-resolver-rules=MAP {HOST} 127.0.0.1:{port}, MAP * ~NOTFOUND",
            "--no-proxy-server",
            "--no-first-run",
            "--no-default-browser-check",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--disable-extensions",
            "--disable-default-apps",
            "--disable-domain-reliability",
            "--disable-client-side-phishing-detection",
            "--disable-breakpad",
            "--disable-features=Translate,OptimizationHints,MediaRouter,AutofillServerCommunication",
            "--metrics-recording-only",
            "--password-store=basic",
            "--use-mock-keychain",
            "--disable-gpu",
            "--disable-dev-shm-usage",
            "about:blank",
        ]
        if os.geteuid() == 0:
            arguments.insert(1, "--no-sandbox")
        environment = dict(os.environ)
        # The profile's directory serves as home, so nothing is written to
        # the user's own (which an account like nobody does not have).
        for name in ("HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"):
            environment[name] = profile
        environment.pop("DISPLAY", None)
        environment.pop("WAYLAND_DISPLAY", None)

        def pipes_as_3_and_4():
            # Through numbers above 4 first, so that neither end is lost
            # to the other and each is a fresh, inherited descriptor.
            ends = [fcntl.fcntl(fd, fcntl.F_DUPFD, 10) for fd in (to_browser_r, from_browser_w)]
            for number, end in zip((3, 4), ends):
                os.dup2(end, number)
                os.close(end)

        log = open(os.path.join(profile, "chromium.log"), "wb")
        self.process = subprocess.Popen(
            arguments,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=log,
            env=environment,
            close_fds=False,  # Python's own descriptors close at exec
            preexec_fn=pipes_as_3_and_4,
            start_new_session=True,
        )
        log.close()
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.next_id = 0
        self.replies = {}
        self.events = []
        self.changed = threading.Condition()
        self.closed = False
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        pending = b""
        while True:
            try:
                chunk = os.read(self.from_browser, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                with self.changed:
                    self.closed = True
                    self.changed.notify_all()
                return
            pending += chunk
            while b"\0" in pending:
                message, pending = pending.split(b"\0", 1)
                parsed = json.loads(message)
                with self.changed:
                    if "id" in parsed:
                        self.replies[parsed["id"]] = parsed
                    else:
                        self.events.append(parsed)
                    self.changed.notify_all()

    def call(self, method, params=None, session=None, timeout=LOAD_TIMEOUT):
        self.next_id += 1
        number = self.next_id
        message = {"id": number, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        with self.changed:
            while number not in self.replies:
                if self.closed:
                    raise RuntimeError(f"the browser ended during {method}")
                left = deadline - time.monotonic()
                if left <= 0:
                    raise RuntimeError(f"no answer to {method} within {timeout} s")
                self.changed.wait(left)
            reply = self.replies.pop(number)
        if "error" in reply:
            raise RuntimeError(f"{method}: {reply['error'].get('message')}")
        return reply.get("result", {})

    def evaluate(self, session, expression):
        result = self.call(
            "Runtime.evaluate", {"expression": expression, "returnByValue": True}, session
        )
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails'].get('text')}")
        return result.get("result", {}).get("value")

    def load(self, session, url):
        self.call("Page.navigate", {"url": url}, session)
        deadline = time.monotonic() + LOAD_TIMEOUT
        while time.monotonic() < deadline:
            try:
                if self.evaluate(
                    session,
                    f"document.readyState === 'complete' && location.href === {json.dumps(url)}",
                ):
                    return
            except RuntimeError:
                pass  # the old document went away under the call
            time.sleep(0.05)
        raise RuntimeError(f"{url} did not load within {LOAD_TIMEOUT} s")

    def close(self):
        try:
            self.call("Browser.close", timeout=5)
        except (RuntimeError, OSError):
            pass
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            pass
        # The browser's helpers share its session; end them with it.
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()
        for fd in (self.to_browser, self.from_browser):
            try:
                os.close(fd)
            except OSError:
                pass


def without_boundary(content_type, body):
    marker = "boundary="
    if content_type.startswith("multipart/") and marker in content_type:
        boundary = content_type.split(marker, 1)[1].split(";")[0].strip('"')
        content_type = content_type.replace(boundary, "BOUNDARY")
        body = body.replace(boundary.encode(), b"BOUNDARY")
    return content_type, body


def record_text(record):
    method, url, content_type, body = record
    content_type, body = without_boundary(content_type, body)
    return f"{method} {url}\n{content_type}\n".encode() + body


def main():
    if len(sys.argv) < 3:
        print("usage: record_forms.py OUTDIR PAGE...", file=sys.stderr)
        return 2
    out_dir, page_files = sys.argv[1], sys.argv[2:]
    chromium = find_chromium()
    if not chromium:
        print("record_forms: no chromium found, skipped", file=sys.stderr)
        return SKIP
    pages = {}
    for page in page_files:
        with open(page, "rb") as source:
            pages[PAGE_PREFIX + os.path.basename(page)] = source.read()
    failed = False

    def out_of_time(*_):
        raise RuntimeError("out of time")

    # Each step has its own bound; this one holds for the whole run.
    signal.signal(signal.SIGALRM, out_of_time)
    signal.alarm(60 + 30 * len(page_files))
    profile = tempfile.mkdtemp(prefix="feldkorb-chromium-")
    recorder = Recorder(pages)
    browser = None
    try:
        browser = Browser(chromium, recorder.port, profile)
        target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = browser.call("Target.attachToTarget", {"targetId": target, "flatten": True})[
            "sessionId"
        ]
        browser.call("Page.enable", session=session)
        for path in pages:
            name = path[len(PAGE_PREFIX) :]
            url = f"http://{HOST}{path}"
            browser.load(session, url)
            count = browser.evaluate(session, "document.forms.length")
            stem = os.path.splitext(name)[0]
            fields = browser.evaluate(session, FIELDS_SCRIPT)
            with open(os.path.join(out_dir, f"{stem}.fields.txt"), "w", encoding="utf-8") as out:
                for field in fields:
                    out.write(json.dumps(field, ensure_ascii=False) + "\n")
            recorder.take(0)  # nothing that loading the page brought counts
            for index in range(count):
                if index:
                    browser.load(session, url)
                    recorder.take(0)
                browser.evaluate(
                    session, f"HTMLFormElement.prototype.submit.call(document.forms[{index}])"
                )
                records = recorder.take(SUBMIT_TIMEOUT)
                if len(records) != 1:
                    print(
                        f"record_forms: {name} form {index}: {len(records)} requests",
                        file=sys.stderr,
                    )
                    failed = True
                    continue
                with open(os.path.join(out_dir, f"{stem}.form{index}.txt"), "wb") as out:
                    out.write(record_text(records[0]))
    except (RuntimeError, OSError) as error:
        print(f"record_forms: {error}", file=sys.stderr)
        log = os.path.join(profile, "chromium.log")
        if os.path.exists(log):
            with open(log, "rb") as text:
                sys.stderr.write(text.read()[-2000:].decode(errors="replace"))
        failed = True
    finally:
        signal.alarm(0)
        if browser:
            browser.close()
        recorder.close()
        shutil.rmtree(profile, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
