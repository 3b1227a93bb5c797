"""Scores detection over the corpus for bench/run: precision and recall.

    detect_score.py EXPECTED.json FOLDER

FOLDER holds I.jsonl, the rows --run captured on page I of EXPECTED.json (a
missing file: no rows). A row matches a record when one of its values holds
the record's identifying text; each row matches one record at most, the longest
texts first, so that a text within another does not take the other's row.
Every row counts, empty ones too. Prints "precision recall"; each page that is
not captured exactly is named on stderr."""
import json
import os
import sys


def main():
    pages = json.load(open(sys.argv[1], encoding="utf-8"))
    rows_total = matched_total = expected_total = 0
    for i, page in enumerate(pages):
        path = os.path.join(sys.argv[2], "%d.jsonl" % i)
        rows = []
        if os.path.exists(path):
            for line in open(path, encoding="utf-8"):
                if line.strip():
                    rows.append([str(v) for v in json.loads(line).values()])
        used = [False] * len(rows)
        matched = 0
        for text in sorted(page["expected"], key=len, reverse=True):
            for r, values in enumerate(rows):
                if not used[r] and any(text in v for v in values):
                    used[r] = True
                    matched += 1
                    break
        if matched != len(rows) or matched != len(page["expected"]):
            print("detect: %s: %d rows, %d of %d records found" % (page["page"], len(rows), matched,
                  len(page["expected"])), file=sys.stderr)
        rows_total += len(rows)
        matched_total += matched
        expected_total += len(page["expected"])
    precision = matched_total / rows_total if rows_total else 0.0
    print("%.4f %.4f" % (precision, matched_total / expected_total))


if __name__ == "__main__":
    main()
