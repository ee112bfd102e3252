#!/usr/bin/env python3
"""A stand-in for the broadcaster's web server: serves an invented schedule archive on the loopback."""

import argparse
import os
import signal
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from urllib.parse import urlsplit

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import schedules  # noqa: E402

ARCHIVE_PATH = "/download/showtime.zip"
CHECK_BODY = b"ZOVT sample broadcaster: online\r\n"


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "ZovtSampleBroadcaster/1.0"
    archive = b""

    def do_GET(self):
        self._answer(send_body=True)

    def do_HEAD(self):
        self._answer(send_body=False)

    def _answer(self, send_body):
        path = urlsplit(self.path).path
        if path == ARCHIVE_PATH:
            self._reply(200, "application/zip", self.archive, send_body)
        elif path == "/":
            self._reply(200, "text/plain; charset=us-ascii", CHECK_BODY, send_body)
        else:
            # send_error would close the connection; a client reusing it should not have to reconnect.
            self._reply(404, "text/plain; charset=us-ascii", b"not found\r\n", send_body)

    def _reply(self, status, content_type, body, send_body):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if send_body:
            self.wfile.write(body)


def _stop(signum, frame):
    raise KeyboardInterrupt


def write_schedules(folder):
    for member, content in schedules.schedules():
        target = Path(folder, *member.split("\\"))
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(content)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--port", type=int, default=0, help="port to listen on; 0 picks a free one")
    parser.add_argument("--bind", default="127.0.0.1", choices=["127.0.0.1"],
                        help="address to listen on (loopback only)")
    parser.add_argument("--write-zip", metavar="FILE", help="write the archive to FILE and exit")
    parser.add_argument("--schedules", metavar="DIR", help="write the schedule files to DIR and exit")
    args = parser.parse_args()

    if args.write_zip or args.schedules:
        if args.write_zip:
            Path(args.write_zip).write_bytes(schedules.build_archive())
        if args.schedules:
            write_schedules(args.schedules)
        return 0

    Handler.archive = schedules.build_archive()
    server = ThreadingHTTPServer((args.bind, args.port), Handler)
    server.daemon_threads = True
    signal.signal(signal.SIGTERM, _stop)
    signal.signal(signal.SIGINT, _stop)
    host, port = server.server_address[:2]
    print(f"listening on {host}:{port}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
