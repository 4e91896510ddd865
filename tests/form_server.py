"""A form's address for the tests: serves one request on 127.0.0.1 at a port
the system picks, writes that port to PORT_FILE, records the request to
RECORD_FILE and ends (after TIMEOUT seconds without a request as well).

    python3 form_server.py PORT_FILE RECORD_FILE [TIMEOUT]

The record is the request line's method and path (with its query), the
Content-Type, each on a line of its own, then the body as it came (none for
a GET).
"""
import http.server
import os
import sys

port_file, record_file = sys.argv[1], sys.argv[2]
timeout = float(sys.argv[3]) if len(sys.argv) > 3 else 60


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with open(record_file, "wb") as record:
            record.write(f"{self.command} {self.path}\n".encode())
            record.write(f"{self.headers.get('Content-Type', '')}\n".encode())
            record.write(body)
        self.send_response(200)
        self.send_header("Content-Length", "3")
        self.end_headers()
        self.wfile.write(b"ok\n")

    do_GET = do_POST

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
server.timeout = timeout
with open(port_file + ".new", "w") as port:
    port.write(f"{server.server_address[1]}\n")
os.rename(port_file + ".new", port_file)
server.handle_request()
