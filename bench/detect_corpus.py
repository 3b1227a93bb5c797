"""Detection over the real-page corpus, as a user takes it: `--detect` on a
case's first page, then `--run` of the template it wrote, on the first page
alone and over the whole chain. Scores each half of the corpus.

    detect_corpus.py GLEANWELL CORPUS_DIR WORK_DIR [NAME_PART | HALF]

CORPUS_DIR holds corpus.json and the pages, served here on loopback as the web
root; a page with a "url" is served at that address (query and all), as the
web application that made it served it. Prints per
half "HALF precision recall fields chains cases", then names on stderr every
case not captured exactly, with why.

A captured row matches a record when one of its values holds the record's
identifying text; each row matches one record at most, the longest texts
first, a row whose value is that text before one that only holds it. Precision counts every row of the first page; fields is, over matched
rows, the share of the record's other values found in the row; a chain is
harvested when the run over it matched records of its last page and asked
for no page past it."""
import functools
import http.server
import json
import os
import re
import subprocess
import sys
import threading

ROUTES = {}  # served address -> page file, for the case being tried


class Handler(http.server.SimpleHTTPRequestHandler):
    def translate_path(self, path):
        page = ROUTES.get(path)
        return os.path.join(self.directory, page) if page else super().translate_path(path)

    def log_message(self, *args):
        pass


class QuietServer(http.server.ThreadingHTTPServer):
    # A browser that hangs up before an answer (a favicon, a page left) is no fault here.
    def handle_error(self, request, client_address):
        pass


def collapse(text):
    return re.sub(r"\s+", " ", str(text)).strip()


def rows_of(path):
    rows = []
    if os.path.exists(path):
        for line in open(path, encoding="utf-8"):
            if line.strip():
                rows.append([collapse(v) for v in json.loads(line).values()])
    return rows


def match(records, rows):
    """(matched record count, fields found, fields expected, matched row indexes)"""
    used = [False] * len(rows)
    matched = found = wanted = 0
    for record in sorted(records, key=lambda r: len(r["id"]), reverse=True):
        ident = collapse(record["id"])
        # A row whose value is the name itself before one that only mentions it
        # (another record's description naming this one).
        order = sorted(range(len(rows)), key=lambda r: 0 if ident in rows[r] else 1)
        for r in order:
            values = rows[r]
            if not used[r] and any(ident in v for v in values):
                used[r] = True
                matched += 1
                for field in record.get("fields", []):
                    wanted += 1
                    if any(collapse(field) in v for v in values):
                        found += 1
                break
    return matched, found, wanted, used


def run(cmd, err):
    with open(err, "a") as log:
        return subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=log, timeout=600).returncode


def main():
    gleanwell, corpus, work = sys.argv[1:4]
    only = sys.argv[4] if len(sys.argv) > 4 else ""
    server = QuietServer(("127.0.0.1", 0), functools.partial(Handler, directory=os.path.abspath(corpus)))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = "http://127.0.0.1:%d" % server.server_address[1]
    cases = json.load(open(os.path.join(corpus, "corpus.json"), encoding="utf-8"))
    os.makedirs(work, exist_ok=True)
    halves = {}
    for i, case in enumerate(cases):
        if only and only not in case["name"] and only != case["half"]:
            continue
        pages = case["pages"]
        ROUTES.clear()
        ROUTES.update({p["url"]: p["page"] for p in pages if p.get("url")})
        first = base + (pages[0].get("url") or "/" + pages[0]["page"])
        stem = os.path.join(work, "%d" % i)
        err = stem + ".err"
        half = halves.setdefault(case["half"], dict(rows=0, matched=0, expected=0, found=0, wanted=0,
                                                    chains=0, harvested=0, cases=0))
        half["cases"] += 1
        expected = pages[0]["records"]
        half["expected"] += len(expected)
        rc = run([gleanwell, "--detect", first, "--out", stem + ".qnt"], err)
        if rc == 0:
            rc = run([gleanwell, "--run", stem + ".qnt", "--from", first, "--pages", "1", "--pause", "0",
                      "--format", "jsonl", "--out", stem + ".jsonl"], err)
        rows = rows_of(stem + ".jsonl")
        matched, found, wanted, _ = match(expected, rows)
        half["rows"] += len(rows)
        half["matched"] += matched
        half["found"] += found
        half["wanted"] += wanted
        problems = []
        if rc != 0:
            problems.append("exit %d" % rc)
        if matched != len(rows) or matched != len(expected):
            problems.append("%d rows, %d of %d records" % (len(rows), matched, len(expected)))
        if wanted and found < wanted:
            problems.append("fields %d of %d" % (found, wanted))
        if len(pages) > 1:
            half["chains"] += 1
            chain_out = stem + "-chain.jsonl"
            rc = run([gleanwell, "--run", stem + ".qnt", "--from", first, "--pages", str(len(pages) + 1),
                      "--pause", "0", "--format", "jsonl", "--out", chain_out], err) if os.path.exists(stem + ".qnt") else -1
            chain_rows = rows_of(chain_out)
            last = pages[-1]["records"]
            last_matched = match(last, chain_rows)[0]
            every = sum(len(p["records"]) for p in pages)
            all_matched = match([r for p in pages for r in p["records"]], chain_rows)[0]
            if last_matched and all_matched * 100 >= every * 95:
                half["harvested"] += 1
            else:
                problems.append("chain of %d pages: %d of %d records, %d of the last page's %d"
                                % (len(pages), all_matched, every, last_matched, len(last)))
        if problems:
            print("detect: %s (%s): %s" % (case["name"], case["half"], "; ".join(problems)), file=sys.stderr)
    for name in sorted(halves):
        h = halves[name]
        precision = h["matched"] / h["rows"] if h["rows"] else 0.0
        recall = h["matched"] / h["expected"] if h["expected"] else 0.0
        fields = h["found"] / h["wanted"] if h["wanted"] else 1.0
        chains = h["harvested"] / h["chains"] if h["chains"] else 1.0
        print("%s %.4f %.4f %.4f %.4f %d" % (name, precision, recall, fields, chains, h["cases"]))


if __name__ == "__main__":
    main()
