"""The peer of the page-to-grid figure: the records of a saved result page
parsed with html.parser and appended to a list, a set skipping duplicates."""
import sys
import time
from html.parser import HTMLParser


class Records(HTMLParser):
    def __init__(self):
        super().__init__()
        self.inside = False
        self.text = []

    def handle_starttag(self, tag, attrs):
        if tag == "pre" and ("id", "records") in attrs:
            self.inside = True

    def handle_endtag(self, tag):
        if tag == "pre":
            self.inside = False

    def handle_data(self, data):
        if self.inside:
            self.text.append(data)


def capture(html, rows, seen):
    parser = Records()
    parser.feed(html)
    for line in "".join(parser.text).splitlines():
        if line not in seen:
            seen.add(line)
            rows.append(line.split("\u00a4"))


def main():
    path, grid_rows, repeats = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    html = open(path, encoding="utf-8").read()
    best = float("inf")
    for _ in range(repeats):
        rows = [["Filler %d" % r, "Street %d" % r, "555-%d" % r] for r in range(grid_rows)]
        seen = {"\u00a4".join(r) for r in rows}
        start = time.perf_counter()
        capture(html, rows, seen)
        best = min(best, time.perf_counter() - start)
    print("%.6f" % best)


if __name__ == "__main__":
    main()
