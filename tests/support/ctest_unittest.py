"""unittest's main as CTest wants it from the project's Python tests: the
cases named on the command line (all without a name); a run whose every
case was skipped ends with status 77, which CTest reports as a skip, and
says why on a line of its own, "skipped: CASE: REASON"."""
import sys
import unittest


def main():
    result = unittest.main(verbosity=2, exit=False).result
    for case, reason in result.skipped:
        print(f"skipped: {case.id()}: {reason}")
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(77 if result.testsRun and len(result.skipped) == result.testsRun else 0)
