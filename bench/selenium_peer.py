"""The peer of the run figures: Debian's Chromium driven headless through
Selenium, walking the demo directory's result pages as the bundled template
does and writing the same file as a run of ours.

    selenium_peer.py URL OUT

From URL: load the page (Selenium waits for its load event, as we wait for
the ready state), read its listings with the template's own script, skip
records whose business, city and phone were seen before, follow the rel=next
link until there is none or a page brings back the records of the page
before. One line per page on stderr (page, address, records, new,
duplicates, seconds) and a summary line; OUT gets the rows as CSV: UTF-8 with
byte-order mark, CR LF, a header of the column titles, every field quoted."""
import csv
import os
import sys
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

CHROMIUM = "/usr/lib/chromium/chromium"  # the browser itself, not Debian's shell launcher
CHROMEDRIVER = "/usr/bin/chromedriver"

TITLES = ["Business", "Category", "Street", "City", "State", "ZIP", "Phone", "Email"]
KEY_COLUMNS = (0, 3, 6)  # business, city, phone identify a listing
SEP = "\u00a4"

# The template's scripts, word for word.
LISTING_SCRIPT = r"""return (function () {
  function clean(s) { return s.replace(/\u00a4/g, ' ').replace(/\s+/g, ' ').trim(); }
  var lines = [];
  document.querySelectorAll('article.listing').forEach(function (el) {
    function field(sel) { var n = el.querySelector(sel); return n ? clean(n.textContent) : ''; }
    var link = el.querySelector('h2.name a');
    lines.push([field('.name'), field('.category'), field('.street'), field('.city'), field('.state'),
                field('.zip'), field('.phone'), el.getAttribute('data-id') || '', link ? link.href : '']
               .join('\u00a4'));
  });
  return lines.join('\n');
})()"""

NEXT_PAGE_SCRIPT = r"""return (function () {
  var a = document.querySelector('a[rel="next"]');
  return a ? a.href : '';
})()"""


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    # The flags our run's engine gets in the benchmark, plus headless; the
    # sandbox cannot start as root, so it is off there as it is for ours.
    for flag in ("--headless=new", "--disable-gpu", "--disable-background-networking",
                 "--disable-component-update", "--no-first-run", "--no-default-browser-check"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)


def records_of(text):
    rows = []
    for line in text.split("\n") if text else []:
        fields = line.split(SEP)
        if len(fields) == 9:
            rows.append(fields[:7] + [""])
    return rows


def main():
    url, out = sys.argv[1], sys.argv[2]
    started = time.perf_counter()
    driver = browser()
    rows, seen, previous = [], set(), None
    page = 0
    try:
        while url:
            page += 1
            t = time.perf_counter()
            driver.get(url)
            found = records_of(driver.execute_script(LISTING_SCRIPT))
            if previous is not None and found and found == previous:
                print(f"page {page} {url}: the records of the page before; stopped", file=sys.stderr)
                break
            new = 0
            for r in found:
                key = tuple(r[c] for c in KEY_COLUMNS)
                if key not in seen:
                    seen.add(key)
                    rows.append(r)
                    new += 1
            previous = found
            url = driver.execute_script(NEXT_PAGE_SCRIPT)
            print(f"page {page} {driver.current_url} records {len(found)} new {new} "
                  f"duplicates {len(found) - new} {time.perf_counter() - t:.3f}s", file=sys.stderr)
    finally:
        driver.quit()
    tmp = out + ".part"
    with open(tmp, "w", newline="", encoding="utf-8-sig") as f:
        writer = csv.writer(f, quoting=csv.QUOTE_ALL, lineterminator="\r\n")
        writer.writerow(TITLES)
        writer.writerows(rows)
    os.replace(tmp, out)
    print(f"{page} pages, {len(rows)} records, {time.perf_counter() - started:.3f}s", file=sys.stderr)


if __name__ == "__main__":
    main()
