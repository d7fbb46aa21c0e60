#!/usr/bin/env python3
"""A quality floor for match rules, not a speed test.

Runs the README's rule set on a small seeded customer list from the
project's generator and scores the pairs of records the groups put together
against the generator's truth (which rows are one person): pairwise
precision (pairs found that are right) and recall (right pairs found) must
not fall below what they were when the rules were built, so that a rule
that stops joining, or joins too much, fails here.

    QUORBEL_BIN=build/test/bin tests/rule_quality_test.py
"""
import collections
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
RULES = ["--rule", "first:sound,last:sound,city", "--rule", "email", "--rule", "last:sound,birth_date:digits"]
ROWS, SEED = 20000, 3
PRECISION_FLOOR, RECALL_FLOOR = 0.95, 0.88


def pairs(sizes):
    return sum(n * (n - 1) // 2 for n in sizes)


def main():
    binary = Path(os.environ.get("QUORBEL_BIN", ROOT / "build" / "test" / "bin")) / "quorbel-group"
    with tempfile.TemporaryDirectory(prefix="quorbel-quality-") as scratch:
        customers, truth_file = Path(scratch) / "customers.csv", Path(scratch) / "truth.csv"
        with open(customers, "wb") as out:
            subprocess.run([sys.executable, ROOT / "bench" / "gen_customers.py", "--rows", str(ROWS),
                            "--seed", str(SEED), "--truth", truth_file], stdout=out, check=True)
        run = subprocess.run([binary, "--no-dictionary", "--csv", "--header", *RULES, "--format=json", customers],
                             capture_output=True, check=True)
        truth = {}
        for line in truth_file.read_text(encoding="utf-8").splitlines()[1:]:
            row, person = line.split(",")
            truth[row] = person
    true_pairs = pairs(collections.Counter(truth.values()).values())
    found = right = 0
    for line in run.stdout.decode("utf-8").splitlines():
        rows = [member["text"].split(",", 1)[0] for member in json.loads(line)["members"]]
        found += pairs([len(rows)])
        right += pairs(collections.Counter(truth[row] for row in rows).values())
    precision, recall = right / found, right / true_pairs
    print(f"precision {precision:.3f} (floor {PRECISION_FLOOR}), recall {recall:.3f} (floor {RECALL_FLOOR}); "
          f"{found} pairs found, {true_pairs} true")
    if precision < PRECISION_FLOOR or recall < RECALL_FLOOR:
        print("below the floor", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
