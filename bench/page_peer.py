"""The peer of the page-to-grid figure: Debian's Chromium driven headless
through Selenium. Each repeat loads the saved result page (Selenium waits for
its load event, as we wait for the ready state), then the timed part: one
execute_script round trip running the test template's own script, whose
answer is the records' text, split into rows and cells and appended to a list
of GRID_ROWS rows, a set skipping duplicates, as our capture appends to the
grid. Prints the best of the repeats in seconds.

    page_peer.py PAGE.html GRID_ROWS REPEATS"""
import os
import sys
import time

from selenium_peer import SEP, browser

# The test template's extraction script, word for word.
RECORDS_SCRIPT = "var e = document.getElementById('records'); return e ? e.textContent : ''"


def capture(text, rows, seen):
    added = 0
    for line in text.split("\n") if text else []:
        if line and line not in seen:
            seen.add(line)
            rows.append(line.split(SEP))
            added += 1
    return added


def main():
    path, grid_rows, repeats = os.path.abspath(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    rows = [["Filler %d" % r, "Street %d" % r, "555-%d" % r] for r in range(grid_rows)]
    seen = {SEP.join(r) for r in rows}
    driver = browser()
    best = float("inf")
    try:
        for i in range(repeats):
            driver.get("file://" + path)
            start = time.perf_counter()
            added = capture(driver.execute_script(RECORDS_SCRIPT), rows, seen)
            best = min(best, time.perf_counter() - start)
            if i == 0 and added != 100:
                print("expected 100 new records, got %d" % added, file=sys.stderr)
            # Forget this page's records so that the next repeat writes them again.
            del rows[grid_rows:]
            seen = {s for s in seen if not s.startswith("Bench ")}
    finally:
        driver.quit()
    print("%.6f" % best)


if __name__ == "__main__":
    main()
