"""Names each seed that carries a piece of a given file: more than LIMIT bytes of it that are
covered by runs of at least RUN bytes which also occur in that file (runs of one or two byte
values, such as zero padding, do not count). The image reader's fuzz script holds its checked-in
seeds against Microsoft's WebView2Loader.dll with this, so that none of them is that DLL or a
large piece of it; every PE file shares a few hundred bytes with any other (the DOS stub, common
names), and its own seeds stay far below the limit.

    shared_bytes.py FILE SEED...   exits 1, naming them, when any seed shares too much"""
import sys

RUN = 32
LIMIT = 512


def shared(reference_runs, data):
    covered = bytearray(len(data))
    for start in range(len(data) - RUN + 1):
        run = data[start:start + RUN]
        if len(set(run)) > 2 and run in reference_runs:
            covered[start:start + RUN] = b"\1" * RUN
    return sum(covered)


def main(reference, seeds):
    with open(reference, "rb") as f:
        data = f.read()
    runs = {data[i:i + RUN] for i in range(len(data) - RUN + 1)}
    found = []
    for seed in seeds:
        with open(seed, "rb") as f:
            count = shared(runs, f.read())
        if count > LIMIT:
            found.append("%s shares %d bytes with %s" % (seed, count, reference))
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
