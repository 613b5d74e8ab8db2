"""The door server for web callers as systemd runs it (zelquin-web.socket's service, under
systemd-socket-activate --accept, on the installed files): a real browser (headless Chromium
through Selenium) opens the page, sees the heading and the daily message in their colours on
its terminal and ends the call with a key; a third-party WebSocket client (python3-websockets)
calls with each subprotocol and gets the door's bytes exactly; the HTTP side answers only for
its fixed files, and bad or slow requests end their connection. Then the README's nginx
recipe passes the upgrade through to the same server."""
import asyncio
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from harness import (SOURCE_DIR, Door, InstalledServer, check, free_port,  # noqa: E402
                     recv_to_close, wait_for)

import websockets  # noqa: E402

HEADING = "Zelquin Reader"
PROMPT = "Press any key to continue..."

units = InstalledServer("zelquin-web.socket", "zelquin-web@.service")
# The socket takes browsers from anywhere (a proxy in front is the sysop's choice): one address
# must not take every connection, yet a few browsers behind one NAT, each opening several
# connections to load the page, still fit.
per_source = int(units.socket.get("MaxConnectionsPerSource", ["0"])[0])
check(8 <= per_source < int(units.socket["MaxConnections"][0]),
      "zelquin-web.socket: MaxConnectionsPerSource=%d" % per_source)
door_dir = units.door_dir
web_dir = units.installed("/usr/share/zelquin/web")
# The installed door looks for its page where the package puts it; this one is under a prefix.
command = units.command[:1] + ["--web-folder=" + web_dir] + \
    [a for a in units.command[1:] if a != "--log=syslog"]

port = free_port()
server = Door(["--accept", "--listen=127.0.0.1:%d" % port] + command, door_dir,
              program="systemd-socket-activate")
server.wait_stderr(rb"Listening on 127\.0\.0\.1:%d" % port)


def statuses():
    return [int(s) for s in re.findall(rb"Child \d+ died with code (\d+)", server.err)]


connections = 0  # made so far, each a program of its own whose end the server reports


def connect(timeout):
    global connections
    connections += 1
    return socket.create_connection(("127.0.0.1", port), timeout=timeout)


def http(request, timeout=10):
    """The raw answer to raw request bytes, once the server closes or goes quiet."""
    with connect(timeout) as s:
        s.sendall(request)
        answer = b""
        try:
            while True:
                data = s.recv(65536)
                if not data:
                    break
                answer += data
                if b"\r\n\r\n" in answer and b"Connection: close" not in request:
                    head, _, body = answer.partition(b"\r\n\r\n")
                    length = re.search(rb"Content-Length: (\d+)", head)
                    if length and len(body) >= int(length.group(1)):
                        break
        except socket.timeout:
            pass
        return answer


# --- HTTP: the fixed files, nothing else.
with open(os.path.join(web_dir, "index.html"), "rb") as f:
    page = f.read()
answer = http(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n")
check(answer.startswith(b"HTTP/1.1 200 OK\r\n") and answer.endswith(page), answer[:200])
check(b"Content-Security-Policy: default-src 'self'" in answer, answer[:400])
for target in [b"/../guest.cfg", b"/ZELQUIN.DAT", b"/web/index.html", b"/%2e%2e/guest.cfg"]:
    answer = http(b"GET " + target + b" HTTP/1.1\r\nHost: x\r\n\r\n")
    check(answer.startswith(b"HTTP/1.1 404 "), "%r: %r" % (target, answer[:100]))
answer = http(b"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n")
check(answer.startswith(b"HTTP/1.1 405 ") and b"Allow: GET, HEAD" in answer, answer[:200])
# A body the server does not read ends the connection after the answer: its bytes are never
# taken for the next request ("helloGET /zelquin.css" below).
with connect(30) as s:
    s.sendall(b"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"
              b"GET /zelquin.css HTTP/1.1\r\nHost: x\r\n\r\n")
    answer = recv_to_close(s)
check(answer.startswith(b"HTTP/1.1 405 ") and answer.count(b"HTTP/1.1 ") == 1 and
      b"\r\nConnection: close\r\n" in answer, answer)
answer = http(b"GET / HTTP/1.1\r\nHost: x\r\nX: " + b"y" * 9000 + b"\r\n\r\n")
check(answer.startswith(b"HTTP/1.1 431 "), answer[:100])
answer = http(b"GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 7\r\n\r\n")
check(answer.startswith(b"HTTP/1.1 426 ") and b"Sec-WebSocket-Version: 13" in answer,
      answer[:200])
# A request that never finishes gets 408 once its time is up (the door does not wait for ever).
answer = http(b"GET / HTTP/1.1\r\nHost: x\r\n", timeout=30)
check(answer.startswith(b"HTTP/1.1 408 "), answer[:100])
# Only page fetches so far: no door ran, every page fetch ended 0, every refusal 2.
wait_for(lambda: "the connections to end: %r" % server.err,
         lambda: len(statuses()) >= connections)


# --- A third-party WebSocket client with each subprotocol.
async def call(subprotocols):
    uri = "ws://127.0.0.1:%d/" % port
    async with websockets.connect(uri, subprotocols=subprotocols, max_size=None) as ws:
        got = b""
        while PROMPT.encode() not in got:
            message = await asyncio.wait_for(ws.recv(), 30)
            if isinstance(message, str):
                check(all(ord(c) < 0x100 for c in message), "plain: %r" % message)
                got += message.encode("latin-1")
            else:
                got += message
        # The sysop's shell key as a terminal sends Alt-D, then a command: the caller's keys
        # are the caller's, the first one ends the door, and no shell ever answers.
        keys = "\x1bdecho X; id\r"
        await ws.send(keys if subprotocols == ["plain"] else keys.encode())
        after = b""
        try:
            while True:
                message = await asyncio.wait_for(ws.recv(), 30)
                after += message if isinstance(message, bytes) else message.encode("latin-1")
        except websockets.ConnectionClosed as closed:
            check(b"uid=" not in after and b"X\r" not in after, "a shell answered: %r" % after)
            return ws.subprotocol, got, closed.rcvd.code if closed.rcvd else None


for subprotocols, chosen in [(["binary"], "binary"), (["plain"], "plain"), (None, None)]:
    before = len(statuses())
    got_protocol, got, code = asyncio.run(call(subprotocols))
    check(got_protocol == chosen, "subprotocol %r for %r" % (got_protocol, subprotocols))
    check(b"\x1b[0;1;34;40mZelquin- BBS Logon Messenger" in got and b"Your expression" in got,
          "the door's bytes: %r" % got)
    check(code == 1000, "the door closed with %r" % code)
    wait_for(lambda: "the door to end: %r" % server.err, lambda: len(statuses()) > before)
    check(statuses()[-1] == 0, "the door ended %d: %r" % (statuses()[-1], server.err))


# --- A client that breaks the protocol after the upgrade (a frame it did not mask): the
# close frame says so with 1002, and a line on standard error (the journal) says why.
def frames(stream):
    """The server's frames in `stream` (unmasked) as (opcode, payload), and what is left."""
    out = []
    while len(stream) >= 2:
        length, at = stream[1] & 0x7F, 2
        if length >= 126:
            size = 2 if length == 126 else 8
            length, at = int.from_bytes(stream[2:2 + size], "big"), 2 + size
        if len(stream) < at + length:
            break
        out.append((stream[0] & 0x0F, stream[at:at + length]))
        stream = stream[at + length:]
    return out, stream


before = len(statuses())
with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
    s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
    stream, received, upgraded = b"", [], False
    while PROMPT.encode() not in b"".join(p for _, p in received):
        piece = s.recv(65536)
        check(piece, "the connection closed after %r" % stream[-200:])
        stream += piece
        if not upgraded and b"\r\n\r\n" in stream:  # the 101 first
            upgraded, stream = True, stream.partition(b"\r\n\r\n")[2]
        if upgraded:
            more, stream = frames(stream)
            received += more
    s.sendall(b"\x82\x01x")
    stream += recv_to_close(s)
    received += frames(stream)[0]
check(received[-1] == (0x8, b"\x03\xea"), "the door's last frame: %r" % received[-1:])
wait_for(lambda: "the door to end: %r" % server.err, lambda: len(statuses()) > before)
check(re.search(rb"web caller: the WebSocket is closed with 1002: a frame not masked\n",
                server.err), "no line on standard error says why: %r" % server.err[-600:])


# --- A real browser.
def chromium_driver():
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    for flag in ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--window-size=1200,900",
                 "--user-data-dir=" + tempfile.mkdtemp(prefix="zq-chromium-")]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses to start as root without it
    return webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)


ROWS_JS = """return Array.from(document.querySelectorAll('.xterm-rows > div'))
                 .map(function (row) { return row.textContent; });"""
CELL_COLOUR_JS = """var row = document.querySelectorAll('.xterm-rows > div')[arguments[0]];
                    var cell = row.children[arguments[1]];
                    return window.getComputedStyle(cell).color;"""


def browser_call(url):
    from selenium.webdriver.common.action_chains import ActionChains
    before = len(statuses())
    driver = chromium_driver()
    try:
        driver.get(url)
        rows = []

        def screen():
            rows[:] = driver.execute_script(ROWS_JS)
            return rows
        wait_for(lambda: "the browser to show the prompt:\n%s" % "\n".join(rows),
                 lambda: any(PROMPT in r for r in screen()))
        heading = next(y for y, r in enumerate(rows) if r.startswith(HEADING))
        check(rows[heading - 1].startswith("Zelquin- BBS Logon Messenger Ver. 1.5"), "\n".join(rows))
        check(any(r.startswith("Your expression for today is:") for r in rows), "\n".join(rows))
        # The heading in light blue, the prompt in cyan, as the PC shows them.
        check(driver.execute_script(CELL_COLOUR_JS, heading, 0) == "rgb(85, 85, 255)",
              driver.execute_script(CELL_COLOUR_JS, heading, 0))
        prompt = next(y for y, r in enumerate(rows) if r.startswith(PROMPT))
        check(driver.execute_script(CELL_COLOUR_JS, prompt, 0) == "rgb(0, 170, 170)",
              driver.execute_script(CELL_COLOUR_JS, prompt, 0))
        ActionChains(driver).send_keys("x").perform()
        wait_for(lambda: "the page to say the call ended",
                 lambda: driver.find_element("id", "status").text == "The call has ended.")
        check(driver.find_element("id", "again").is_displayed(), "no button to call again")
        errors = [e for e in driver.get_log("browser") if e["level"] == "SEVERE"]
        check(not errors, "the page's errors: %r" % errors)
    finally:
        driver.quit()
    wait_for(lambda: "the door to end: %r" % server.err, lambda: 0 in statuses()[before:])
    check(all(s == 0 for s in statuses()[before:]), "statuses %r" % statuses()[before:])


def nginx_recipe(listen, upstream):
    """The README's nginx server block, on a port of the test's own in front of the server."""
    with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    match = re.search(r"<!-- readme-test: nginx -->\n```\n(.*?)```", readme, re.S)
    check(match, "the README has no nginx recipe")
    block = match.group(1)
    block = block.replace("listen 443 ssl;", "listen 127.0.0.1:%d;" % listen)
    block = re.sub(r"^\s*ssl_certificate.*\n", "", block, flags=re.M)
    return block.replace("127.0.0.1:8023", upstream)


try:
    browser_call("http://127.0.0.1:%d/" % port)
    if shutil.which("nginx") or os.path.exists("/usr/sbin/nginx"):
        nginx_dir = tempfile.mkdtemp(prefix="zq-nginx-")
        nginx_port = free_port()
        with open(os.path.join(nginx_dir, "nginx.conf"), "w") as f:
            f.write("daemon off;\npid %s/nginx.pid;\nerror_log %s/error.log;\nevents {}\n"
                    "http {\naccess_log off;\nclient_body_temp_path %s;\nproxy_temp_path %s;\n%s}\n"
                    % (nginx_dir, nginx_dir, nginx_dir, nginx_dir,
                       nginx_recipe(nginx_port, "127.0.0.1:%d" % port)))
        nginx = subprocess.Popen([shutil.which("nginx") or "/usr/sbin/nginx", "-c",
                                  os.path.join(nginx_dir, "nginx.conf"), "-e",
                                  os.path.join(nginx_dir, "error.log")])
        try:
            def nginx_up():
                try:
                    socket.create_connection(("127.0.0.1", nginx_port), timeout=1).close()
                    return True
                except OSError:
                    return False
            wait_for(lambda: "nginx to listen", nginx_up)
            browser_call("http://127.0.0.1:%d/zelquin/" % nginx_port)
        finally:
            nginx.terminate()
            nginx.wait(10)
            shutil.rmtree(nginx_dir, ignore_errors=True)
    else:
        print("nginx missing: the proxy recipe not tried")
finally:
    server.close()
    units.remove()
print("ok")
