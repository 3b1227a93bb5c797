"""The peers of the grid benchmarks, on the same data as glw_bench.

    peers.py sqlite FILE REPEATS     INSERT OR IGNORE of every record, unique index over its fields (median)
    peers.py csv FILE OUT            Python's csv module, every field quoted, CR LF, BOM
    peers.py pandas FILE OUT         DataFrame.to_csv with the same format
    peers.py openpyxl FILE OUT       openpyxl's write-only workbook
    peers.py dedupe FILE             pandas: rows whose caption and key column 3 repeat an earlier row's
    peers.py memory FILE             pandas: deep memory usage of a DataFrame of the grid's rows, in MB

Times are processor seconds of this process, as glw_bench measures its own.
Each prints one line "name seconds [extra]".
"""
import csv
import sys
import time

COLUMNS = 10
SEP = "\u00a4"
MARKER = "\u00a0"


def records(path):
    """Record lines cut or padded to COLUMNS fields, as the grid takes them."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(SEP)[:COLUMNS]
            fields += [""] * (COLUMNS - len(fields))
            yield tuple(fields)


def unique_records(path):
    """The rows the grid ends up with (first of every repeated record)."""
    return list(dict.fromkeys(records(path)))


def header():
    return [f"Column {c + 1}" for c in range(COLUMNS)]


def peak_reset():
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
    except OSError:
        pass


def status_kb(key):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(key):
                return int(line.split()[1])
    return -1


def sqlite(path, repeats):
    import sqlite3
    rows = list(records(path))
    cols = ",".join(f"c{i}" for i in range(COLUMNS))
    times, count = [], 0
    for _ in range(repeats):
        con = sqlite3.connect(":memory:")
        con.execute(f"create table grid({cols})")
        con.execute(f"create unique index record on grid({cols})")
        start = time.process_time()
        with con:
            con.executemany(f"insert or ignore into grid values ({','.join('?' * COLUMNS)})", rows)
        times.append(time.process_time() - start)
        count = con.execute("select count(*) from grid").fetchone()[0]
        con.close()
    times.sort()
    print(f"sqlite {times[(len(times) - 1) // 2]:.6f} {count}")


def csv_module(path, out):
    rows = unique_records(path)
    start = time.process_time()
    with open(out, "w", newline="", encoding="utf-8-sig") as f:
        writer = csv.writer(f, quoting=csv.QUOTE_ALL, lineterminator="\r\n")
        writer.writerow(header())
        writer.writerows(rows)
    print(f"python-csv {time.process_time() - start:.6f}")


def pandas_csv(path, out):
    import pandas
    frame = pandas.DataFrame(unique_records(path), columns=header())
    start = time.process_time()
    frame.to_csv(out, index=False, quoting=csv.QUOTE_ALL, lineterminator="\r\n", encoding="utf-8-sig")
    print(f"pandas {time.process_time() - start:.6f}")


def openpyxl_xlsx(path, out):
    import openpyxl
    rows = unique_records(path)
    before = status_kb("VmRSS:")
    peak_reset()
    start = time.process_time()
    book = openpyxl.Workbook(write_only=True)
    sheet = book.create_sheet()
    for row in rows:
        sheet.append(row)
    book.save(out)
    seconds = time.process_time() - start
    print(f"openpyxl {seconds:.6f} {(status_kb('VmHWM:') - before) / 1024:.1f}")


def dedupe(path):
    import pandas
    with open(path, encoding="utf-8") as f:
        rows = [line.rstrip("\n").split(SEP) for line in f]
    frame = pandas.DataFrame(rows)
    start = time.process_time()
    doomed = frame.duplicated(subset=[0, 2], keep="first") & (frame[2] != MARKER)
    kept = frame[~doomed]
    seconds = time.process_time() - start
    print(f"pandas {seconds:.6f} {len(frame) - len(kept)}")


def memory(path):
    import pandas
    frame = pandas.DataFrame(unique_records(path), columns=header())
    print(f"pandas {frame.memory_usage(deep=True).sum() / 1024 / 1024:.1f} {len(frame)}")


if __name__ == "__main__":
    command, args = sys.argv[1], sys.argv[2:]
    if command == "sqlite":
        sqlite(args[0], int(args[1]))
    elif command == "csv":
        csv_module(args[0], args[1])
    elif command == "pandas":
        pandas_csv(args[0], args[1])
    elif command == "openpyxl":
        openpyxl_xlsx(args[0], args[1])
    elif command == "dedupe":
        dedupe(args[0])
    elif command == "memory":
        memory(args[0])
    else:
        sys.exit(__doc__)
