"""Serves a folder over HTTP on 127.0.0.1 at a free port, for the run figures.

    serve_site.py DIR

Prints the port on its first line once it listens, then serves until ended.
Threaded, so a browser's parallel requests are answered side by side; no
request log, which would only cost both sides time."""
import functools
import http.server
import sys


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, format, *args):
        pass


def main():
    handler = functools.partial(QuietHandler, directory=sys.argv[1])
    with http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler) as server:
        print(server.server_address[1], flush=True)
        server.serve_forever()


if __name__ == "__main__":
    main()
