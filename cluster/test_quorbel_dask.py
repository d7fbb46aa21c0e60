#!/usr/bin/python3
"""quorbel-dask on a real cluster on this machine: a scheduler and two workers
on loopback, started and stopped here. Its parts, put together, are byte for
byte what one quorbel-group run writes, also when a worker is killed in the
middle of the job; bad input and an unreachable scheduler give their
messages and statuses.

    QUORBEL_BIN=build/test/bin /usr/bin/python3 cluster/test_quorbel_dask.py
"""
import glob
import importlib.machinery
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import types
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
DASK = os.path.join(HERE, "quorbel-dask")
GENERATOR = os.path.join(HERE, "..", "bench", "gen_names.py")
BIN = os.path.abspath(os.environ.get("QUORBEL_BIN", os.path.join(HERE, "..", "build", "test", "bin")))
PYTHON = "/usr/bin/python3"
ENVIRONMENT = dict(os.environ, PATH=BIN + os.pathsep + "/usr/bin:/bin", LC_ALL="C")


def client_module():
    """The client as a module, for tests that call its tasks directly."""
    loader = importlib.machinery.SourceFileLoader("quorbel_dask", DASK)
    module = types.ModuleType(loader.name)
    loader.exec_module(module)
    return module


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def run(arguments, cwd, environment=ENVIRONMENT, timeout=300):
    return subprocess.run(arguments, cwd=cwd, env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=timeout)


def process_tree(root):
    """The process and every process below it, as /proc tells them now."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    parents[int(entry)] = int(stat.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                pass
    tree, grew = {root}, True
    while grew:
        below = {pid for pid, parent in parents.items() if parent in tree} - tree
        grew = bool(below)
        tree |= below
    return tree


def listening_addresses(pids):
    """The TCP addresses the processes listen on."""
    import re
    listed = subprocess.run(["ss", "-ltnpH"], stdout=subprocess.PIPE, text=True).stdout
    return {line.split()[3] for line in listed.splitlines()
            if any(int(pid) in pids for pid in re.findall(r"pid=(\d+)", line))}


def concatenated(directory):
    parts = sorted(glob.glob(os.path.join(directory, "part-*")))
    data = b""
    for part in parts:
        with open(part, "rb") as piece:
            data += piece.read()
    return parts, data


class Cluster:
    """A scheduler and workers on loopback, each process bounded in time."""

    def __init__(self, workdir, workers=2):
        self.port = free_port()
        self.address = f"tcp://127.0.0.1:{self.port}"
        self.processes = []
        log = open(os.path.join(workdir, "cluster.log"), "wb")
        self.log = log
        self.processes.append(subprocess.Popen(
            [PYTHON, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", str(self.port),
             "--dashboard-address", "127.0.0.1:0"], env=ENVIRONMENT, stdout=log, stderr=log, cwd=workdir))
        self.workers = []
        for number in range(workers):
            worker = subprocess.Popen(
                [PYTHON, "-m", "distributed.cli.dask_worker", self.address, "--no-nanny", "--nthreads", "1",
                 "--host", "127.0.0.1", "--dashboard-address", "127.0.0.1:0",
                 "--local-directory", os.path.join(workdir, f"worker-{number}")],
                env=ENVIRONMENT, stdout=log, stderr=log, cwd=workdir)
            self.processes.append(worker)
            self.workers.append(worker)
        self.wait_for_workers(workers)

    def wait_for_workers(self, count):
        from dask.distributed import Client
        deadline = time.monotonic() + 60
        while True:
            try:
                with Client(self.address, timeout=10) as client:
                    if count > 0:
                        client.wait_for_workers(count, timeout=max(1, deadline - time.monotonic()))
                    return
            except (OSError, TimeoutError):
                if time.monotonic() > deadline:
                    raise

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
        for process in self.processes:
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.log.close()


try:
    import distributed  # noqa: F401  Debian's python3-distributed, for /usr/bin/python3
    HAVE_DASK = True
except ImportError:
    HAVE_DASK = False


@unittest.skipUnless(HAVE_DASK, "Dask (python3-distributed) is not installed for /usr/bin/python3")
class OnARealCluster(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workdir = tempfile.mkdtemp(prefix="quorbel-dask-test-")
        cls.names = os.path.join(cls.workdir, "names.lst")
        with open(cls.names, "wb") as out:
            subprocess.run([PYTHON, GENERATOR, "--lines", "200000", "--seed", "5"], stdout=out, check=True)
        with open(os.path.join(cls.workdir, "rules.dic"), "wb") as out:
            out.write(b"[remove]\nMR\nMRS\nDR\n[sub]\nBILL=WILLIAM\nBOB=ROBERT\nJON=JOHN\n[prefix]\nMC\n")
        cls.cluster = Cluster(cls.workdir)

    @classmethod
    def tearDownClass(cls):
        cls.cluster.close()
        shutil.rmtree(cls.workdir, ignore_errors=True)

    def output_dir(self, name):
        path = os.path.join(self.workdir, name)
        shutil.rmtree(path, ignore_errors=True)
        return path

    def job_once_keying(self, address, input_name, output_name, *options):
        """A job started on 64 KiB ranges, once its first range is keyed (its
        files are in the scratch folder): its process, and its DIR."""
        output = self.output_dir(output_name)
        job = subprocess.Popen([PYTHON, DASK, "--scheduler", address, "--range-bytes", "65536", *options, input_name,
                                "--output", output], cwd=self.workdir, env=ENVIRONMENT, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
        deadline = time.monotonic() + 120
        while not glob.glob(os.path.join(self.workdir, f".{output_name}.*", ".scratch", "keys-*")):
            self.assertLess(time.monotonic(), deadline, "no task ever finished")
            self.assertIsNone(job.poll(), "the job ended before its first range was keyed")
            time.sleep(0.01)
        return job, output

    def assert_nothing_left(self, output):
        self.assertFalse(os.path.exists(output))
        self.assertFalse(glob.glob(os.path.join(self.workdir, f".{os.path.basename(output)}.*")))

    def assert_parts_are_one_run(self, options, names, range_bytes, several_parts=True):
        """The job's parts together are the bytes of one quorbel-group run
        over the file `names` (or the files)."""
        names = [names] if isinstance(names, str) else names
        single = run([os.path.join(BIN, "quorbel-group"), *options, *names], self.workdir)
        self.assertEqual(single.returncode, 0, single.stderr)
        output = self.output_dir("out")
        job = run([PYTHON, DASK, "--scheduler", self.cluster.address, "--range-bytes", str(range_bytes), *options,
                   *names, "--output", output], self.workdir)
        self.assertEqual(job.returncode, 0, job.stderr)
        self.assertEqual(job.stderr, b"", "a job that succeeds says nothing")
        parts, data = concatenated(output)
        if several_parts:
            self.assertGreater(len(parts), 1)
        self.assertEqual(data, single.stdout)
        self.assertFalse([p for p in os.listdir(output) if not p.startswith("part-")])
        # DIR is made as mkdir makes a folder: with the mode the umask leaves.
        mask = os.umask(0)
        os.umask(mask)
        self.assertEqual(os.stat(output).st_mode & 0o777, 0o777 & ~mask)

    def test_parts_together_are_one_quorbel_group_run(self):
        for options in ([], ["-r"], ["-D", "rules.dic"], ["-r", "-D", "rules.dic", "--format=json"],
                        ["--format=json", "-a", "--no-fold"]):
            with self.subTest(options=options):
                self.assert_parts_are_one_run(options, "names.lst", 400000)

    def test_lines_without_letters_are_groups_of_their_own(self):
        with open(os.path.join(self.workdir, "empty-keys.lst"), "wb") as out:
            out.write(b"".join(b"%s\n" % name for name in [b"Smith", b"", b"1234", b"Smyth", b"", b"42 7"] * 30000))
        for options in (["-a"], ["-a", "--format=json"], []):
            with self.subTest(options=options):
                # Without -a only the one group of names is written, in one part.
                self.assert_parts_are_one_run(options, "empty-keys.lst", 65536, several_parts=bool(options))

    def test_a_range_is_read_as_its_file_is(self):
        # Ranges after the first that begin with what would be a byte-order
        # mark at a file's start: FF FE is "ÿþ" in Windows-1252, EF BB BF
        # three letters, both text of their lines as in one run.
        head = b"Smith\n" * (65536 // 6) + b"J" * (65536 % 6 - 1) + b"\n"
        self.assertEqual(len(head), 65536)
        tail = b"\xff\xfeSmyth Jones\nJones\n\xff\xfeSmith Jones\n"
        middle = b"Jones\n" * (65536 // 6) + b"B" * (65536 % 6 - 1) + b"\n"
        with open(os.path.join(self.workdir, "marks.lst"), "wb") as out:
            out.write(head + tail + middle[len(tail):] + b"\xef\xbb\xbfSmith\nSmith\n")
        for options in ([], ["--format=json", "-a"]):
            with self.subTest(options=options):
                self.assert_parts_are_one_run(options, "marks.lst", 65536)
        # A file that is a byte-order mark alone holds no line: the lines
        # of the files after it keep their numbers.
        with open(os.path.join(self.workdir, "mark-alone.lst"), "wb") as out:
            out.write(b"\xef\xbb\xbf")
        self.assert_parts_are_one_run(["--format=json"], ["mark-alone.lst", "marks.lst"], 65536)

    def test_lists_with_a_header_keep_every_line_number(self):
        # Ranges are keyed before the lines before them are counted: each
        # line's number in json comes from the counts of the ranges before
        # it, every file's header counted, a file that is its header alone
        # and one that is a byte-order mark alone among them.
        names = [b"Smith", b"Smyth", b"Jones", b"Johns", b"", b"Jos\xe9", b"Jose", b"Smith\r"]
        rows = b"".join(b"%s\t%s\n" % (names[i % len(names)], names[i * 3 % len(names)]) for i in range(40000))
        files = {"first.lst": b"\xef\xbb\xbfname\tcity\r\n" + rows, "header-alone.lst": b"name\tcity\n",
                 "mark-alone.lst": b"\xef\xbb\xbf", "second.lst": b"name\tcity\n" + rows[:70000] + b"Smyth\tJones"}
        for name, data in files.items():
            with open(os.path.join(self.workdir, name), "wb") as out:
                out.write(data)
        order = ["first.lst", "header-alone.lst", "mark-alone.lst", "second.lst"]
        for options in (["--header", "--format=json", "-a"], ["--header", "-f", "city", "--format=json"],
                        ["--format=json", "-m", "1"]):
            with self.subTest(options=options):
                self.assert_parts_are_one_run(options, order, 65536)

    def planned_csv_ranges(self, name):
        """The byte ranges of 64 KiB of a CSV file, and the ranges keyed
        once the client has chained their scans (made three spans' worth at
        a time), as a job plans them; and the ranges planned from the record
        starts found past each cut (None when one could not be found)."""
        module = client_module()
        old_path = os.environ["PATH"]
        os.environ["PATH"] = ENVIRONMENT["PATH"]
        try:
            ranges = module.byte_ranges([os.path.join(self.workdir, name)], 65536, "auto")
            scans = [scan for span in module.scan_spans(ranges, 3) for scan in module.scan_records(span, ["--csv"])]
            places = [place for search in module.record_place_searches(ranges, True, 3)
                      for place in module.find_record_places(search, ["--csv"])]
        finally:
            os.environ["PATH"] = old_path
        found = module.plan_record_ranges(ranges, places, True)
        return ranges, module.plan_keyed_ranges(ranges, scans, True)[0], found and found[0]

    def test_csv_records_are_found_exactly_wherever_a_range_is_cut(self):
        # Quoted fields that hold line breaks (LF and CR LF), doubled quotes
        # and the delimiter; quotes inside unquoted fields (data: 5'10");
        # one note longer than two ranges; a byte-order mark and CR LF line
        # ends. With it, a file that is a byte-order mark alone (no record,
        # no header) and one whose header has other names.
        rows = [b"\xef\xbb\xbfid,first,last,note\r\n"]
        first = [b"John", b"Jon", b"Mary", b"Marie", b"Peter", b"Pieter", b"Jos\xc3\xa9", b"Jose"]
        last = [b"Smith", b"Smyth", b"Jones", b"Johns", b"O'Brien", b"MacDonald", b"Mc Donald"]
        notes = [b'"line one\nline two, still"', b'"say ""hi"""', b"5'10\"", b'"cr\r\ninside"', b"plain",
                 b'"' + b"long\n" * 30000 + b'"']
        for i in range(12000):
            name = first[i * 7 % len(first)]
            if i % 19 == 0:
                name = b'"' + name + b', Jr"'
            note = notes[5] if i == 6000 else notes[i % 5]
            rows.append(b"%d,%s,%s,%s%s" % (i, name, last[i * 3 % len(last)], note, b"\r\n" if i % 5 == 0 else b"\n"))
        with open(os.path.join(self.workdir, "people.csv"), "wb") as out:
            out.write(b"".join(rows))
        with open(os.path.join(self.workdir, "mark.csv"), "wb") as out:
            out.write(b"\xef\xbb\xbf")
        with open(os.path.join(self.workdir, "more.csv"), "wb") as out:
            out.write(b"num,given,family,remark\n" + b"".join(rows[1:3000]))
        ranges, keyed, found = self.planned_csv_ranges("people.csv")
        starts = {piece[1] for piece in ranges}
        self.assertTrue([piece for piece in keyed if piece[1] not in starts], "no range began inside quotes")
        self.assertLess(len(keyed), len(ranges), "no range lay inside one record")
        # The long note lies across a cut, past where a search reads: the
        # ranges are scanned whole.
        self.assertIsNone(found)
        for options in (["--csv", "--header", "-f", "first,last"], ["--csv", "--header", "-f", "2,3", "--format=tsv"],
                        ["--csv", "--header", "-f", "First", "--format=json", "-a"], ["--csv", "-f", "2-3", "-r"]):
            with self.subTest(options=options):
                self.assert_parts_are_one_run(options, ["mark.csv", "people.csv", "more.csv"], 65536)
        # A header longer than a range: every range is given all of it.
        with open(os.path.join(self.workdir, "long-header.csv"), "wb") as out:
            out.write(b'id,"' + b"a long\nname " * 9000 + b'",name\n' + b"".join(
                b"%d,x,%s\n" % (i, [b"Smith", b"Smyth", b'"Jo\nnes"', b"Johns"][i % 4]) for i in range(20000)))
        self.assert_parts_are_one_run(["--csv", "--header", "-f", "name", "--format=json"],
                                      ["long-header.csv", "people.csv"], 65536)
        # With no group, the header's line alone, as one run writes it.
        self.assert_parts_are_one_run(["--csv", "--header", "-f", "id", "--format=tsv"], ["people.csv"], 65536,
                                      several_parts=False)
        output = self.output_dir("unknown")
        job = run([PYTHON, DASK, "--scheduler", self.cluster.address, "--csv", "--header", "-f", "first,surname",
                   "people.csv", "--output", output], self.workdir)
        self.assertEqual(job.returncode, 1)
        self.assertEqual(job.stderr, b"quorbel-dask: no column 'surname' in the header of people.csv; its columns are: "
                                     b"id, first, last, note\nTry 'quorbel-dask --help' for more information.\n")
        self.assert_nothing_left(output)

    def test_csv_records_begin_where_the_bytes_after_each_cut_tell(self):
        # Records shorter than a search reads, many with line breaks in
        # quotes (LF and CR LF), doubled quotes and quotes inside unquoted
        # fields; a byte-order mark and a header that spans two lines. Some
        # cuts fall inside quotes, and every range is keyed from the place
        # the bytes after its cut tell.
        rows = [b'\xef\xbb\xbfid,first,"last\nname",note\r\n']
        first = [b"John", b"Jon", b"Mary", b"Marie", b"Peter", b"Pieter"]
        last = [b"Smith", b"Smyth", b"Jones", b"Johns", b"O'Brien", b"5'10\""]
        notes = [b'"one\ntwo\nthree"', b'"say ""hi""\r\nback"', b"plain", b'"a,\n\nb"', b'x"y']
        for i in range(15000):
            rows.append(b"%d,%s,%s,%s\n" % (i, first[i * 5 % len(first)], last[i * 7 % len(last)], notes[i % 5]))
        with open(os.path.join(self.workdir, "notes.csv"), "wb") as out:
            out.write(b"".join(rows))
        with open(os.path.join(self.workdir, "later.csv"), "wb") as out:
            out.write(b'num,given,family,"re\nmark"\n' + b"".join(rows[1:4000]))
        ranges, _, found = self.planned_csv_ranges("notes.csv")
        self.assertIsNotNone(found)
        self.assertGreater(len(ranges), 4)
        cuts = {piece[1] for piece in ranges}
        self.assertTrue([piece for piece in found if piece[1] not in cuts], "no range began past its cut")
        for options in (["--csv", "--header", "-f", "first,last\nname", "--format=csv"],
                        ["--csv", "--header", "-f", "2,3", "--format=tsv", "-a"],
                        ["--csv", "--header", "-f", "first", "--format=json"], ["--csv", "-f", "2-3", "-r"]):
            with self.subTest(options=options):
                self.assert_parts_are_one_run(options, ["notes.csv", "later.csv"], 65536)

    def test_key_lines_only_for_the_partitions_a_range_has(self):
        # One range of two keys among 64 partitions: two files, not 64.
        module = client_module()
        with open(os.path.join(self.workdir, "two-keys.lst"), "wb") as out:
            out.write(b"Smith\nSmyth\nJones\n")
        scratch = tempfile.mkdtemp(dir=self.workdir)
        old_path = os.environ["PATH"]
        os.environ["PATH"] = ENVIRONMENT["PATH"]
        try:
            path = os.path.join(self.workdir, "two-keys.lst")
            lines, written = module.key_range(0, path, 0, 18, module.stamp_of("two-keys.lst", os.stat(path)), [],
                                              None, scratch, 64)
        finally:
            os.environ["PATH"] = old_path
        self.assertEqual(lines, 3)
        self.assertEqual(len(written), 2)
        self.assertEqual(sorted(os.listdir(scratch)), sorted(f"keys-00000.{p}" for p in written))

    def test_a_private_cluster_listens_on_loopback_alone(self):
        output = self.output_dir("private")
        job = subprocess.Popen([PYTHON, DASK, "--workers", "2", "--range-bytes", "65536", "names.lst", "--output", output],
                               cwd=self.workdir, env=ENVIRONMENT, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        seen = set()
        try:
            # The scheduler and each worker listen twice (the cluster, its HTTP pages).
            while job.poll() is None and len(seen) < 6:
                seen |= listening_addresses(process_tree(job.pid))
                time.sleep(0.05)
        finally:
            _, err = job.communicate(timeout=300)
        self.assertEqual(job.returncode, 0, err)
        self.assertGreaterEqual(len(seen), 6, "the job ended before its cluster was seen")
        self.assertEqual({address.rsplit(":", 1)[0] for address in seen}, {"127.0.0.1"}, seen)
        self.assertNotIn("127.0.0.1:8787", seen)

    def test_a_worker_killed_in_the_middle_changes_nothing(self):
        # A cluster of its own, so that the other tests keep both workers.
        cluster = Cluster(self.workdir)
        try:
            single = run([os.path.join(BIN, "quorbel-group"), "-r", "names.lst"], self.workdir)
            job, output = self.job_once_keying(cluster.address, "names.lst", "killed", "-r")
            cluster.workers[0].kill()
            _, err = job.communicate(timeout=240)
            self.assertEqual(job.returncode, 0, err)
            self.assertEqual(concatenated(output)[1], single.stdout)
        finally:
            cluster.close()

    def test_an_input_changed_during_the_job_is_a_failure(self):
        def append(path):
            with open(path, "ab") as out:
                out.write(b"Smith\n")

        def truncate(path):
            os.truncate(path, os.path.getsize(path) // 2)

        for change in (append, truncate):
            with self.subTest(change=change.__name__):
                shutil.copy(self.names, os.path.join(self.workdir, "changing.lst"))
                job, output = self.job_once_keying(self.cluster.address, "changing.lst", "changed")
                change(os.path.join(self.workdir, "changing.lst"))
                _, err = job.communicate(timeout=240)
                self.assertEqual(job.returncode, 2, err)
                self.assertEqual(err, b"quorbel-dask: changing.lst: file changed while it was read\n")
                self.assert_nothing_left(output)

    def test_a_stopping_signal_ends_the_job_by_it_and_leaves_nothing(self):
        for stopping in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=stopping.name):
                job, output = self.job_once_keying(self.cluster.address, "names.lst", "stopped")
                job.send_signal(stopping)
                _, err = job.communicate(timeout=120)
                self.assertEqual(job.returncode, -stopping, err)
                self.assert_nothing_left(output)

    def test_a_killed_task_leaves_no_child_and_no_folder(self):
        # A task keying a range, its quorbel-group a stand-in that waits;
        # the task's process killed as a worker is.
        fake_bin = os.path.join(self.workdir, "fake-bin")
        os.makedirs(fake_bin, exist_ok=True)
        pid_file = os.path.join(self.workdir, "child.pid")
        with open(os.path.join(fake_bin, "quorbel-group"), "w") as fake:
            fake.write(f"#!/bin/sh\necho $$ > {pid_file}.part && mv {pid_file}.part {pid_file}\nexec sleep 60\n")
        os.chmod(os.path.join(fake_bin, "quorbel-group"), 0o755)
        temporary = tempfile.mkdtemp(dir=self.workdir)
        task = (f"import os, sys\n"
                f"sys.path.insert(0, {HERE!r})\n"
                f"import test_quorbel_dask\n"
                f"m = test_quorbel_dask.client_module()\n"
                f"path = {self.names!r}\n"
                f"m.key_range(0, path, 0, 1000, m.stamp_of(path, os.stat(path)), [], b'[remove]\\nMR\\n', "
                f"{temporary!r}, 4)\n")
        environment = dict(ENVIRONMENT, PATH=fake_bin + os.pathsep + "/usr/bin:/bin", TMPDIR=temporary)
        runner = subprocess.Popen([PYTHON, "-c", task], env=environment, cwd=self.workdir)
        try:
            deadline = time.monotonic() + 60
            while not os.path.exists(pid_file):
                self.assertLess(time.monotonic(), deadline, "the task never started its child")
                self.assertIsNone(runner.poll())
                time.sleep(0.01)
            with open(pid_file) as written:
                child = int(written.read())
            runner.kill()
            runner.wait()
            deadline = time.monotonic() + 10
            while os.path.exists(f"/proc/{child}") and open(f"/proc/{child}/stat").read().split()[2] != "Z":
                self.assertLess(time.monotonic(), deadline, "the task's child lives on")
                time.sleep(0.01)
            self.assertEqual(os.listdir(temporary), [])
        finally:
            if runner.poll() is None:
                runner.kill()
            os.remove(pid_file) if os.path.exists(pid_file) else None

    def test_a_cluster_that_fails_is_one_line_and_status_2(self):
        cases = [("scheduler", lambda cluster: cluster.processes[0].kill(), b"quorbel-dask: lost the connection"),
                 ("workers", lambda cluster: [worker.kill() for worker in cluster.workers],
                  b"quorbel-dask: no worker left on the cluster at tcp://127.0.0.1:")]
        for name, fail, message in cases:
            with self.subTest(killed=name):
                cluster = Cluster(self.workdir)
                try:
                    job, output = self.job_once_keying(cluster.address, "names.lst", f"failed-{name}",
                                                       "--wait-workers", "3", "-r")
                    started = time.monotonic()
                    fail(cluster)
                    _, err = job.communicate(timeout=120)
                    self.assertEqual(job.returncode, 2, err)
                    self.assertTrue(err.startswith(message), err)
                    self.assertEqual(err.count(b"\n"), 1, err)
                    self.assertLess(time.monotonic() - started, 60)
                    self.assert_nothing_left(output)
                finally:
                    cluster.close()
        # A scheduler that never gets a worker.
        cluster = Cluster(self.workdir, workers=0)
        try:
            job = run([PYTHON, DASK, "--scheduler", cluster.address, "--wait-workers", "2", "names.lst", "--output",
                       self.output_dir("unstaffed")], self.workdir, timeout=60)
            self.assertEqual(job.returncode, 2, job.stderr)
            self.assertEqual(job.stderr, f"quorbel-dask: no worker joined the cluster at {cluster.address} "
                                         f"within 2 s\n".encode())
        finally:
            cluster.close()

    def test_a_worker_without_quorbel_group_is_a_clear_failure(self):
        bare = dict(ENVIRONMENT, PATH="/usr/bin:/bin")
        output = self.output_dir("bare")
        job = run([PYTHON, DASK, "names.lst", "--output", output], self.workdir, environment=bare)
        self.assertEqual(job.returncode, 2)
        self.assertIn(b"quorbel-dask: quorbel-group is not installed on worker", job.stderr)
        self.assertFalse(os.path.exists(output))
        self.assertFalse(glob.glob(os.path.join(self.workdir, ".bare.*")))


class Refusals(unittest.TestCase):
    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="quorbel-dask-test-")
        with open(os.path.join(self.workdir, "l.lst"), "wb") as out:
            out.write(b"Smith\nSmyth\n")
        with open(os.path.join(self.workdir, "u16.lst"), "wb") as out:
            out.write(b"\xff\xfeS\x00\n\x00")
        with open(os.path.join(self.workdir, "bare16.lst"), "wb") as out:
            out.write("Smith\nSmyth\n".encode("utf-16-le"))
        os.mkfifo(os.path.join(self.workdir, "fifo"))
        os.symlink("nowhere", os.path.join(self.workdir, "dangling"))

    def tearDown(self):
        shutil.rmtree(self.workdir, ignore_errors=True)

    def test_messages_and_statuses(self):
        cases = [
            (["missing.lst", "--output", "o"], 2, b"quorbel-dask: missing.lst: No such file or directory\n"),
            (["-", "--output", "o"], 1, b"quorbel-dask: standard input cannot be read on a cluster: name files\n"
                                        b"Try 'quorbel-dask --help' for more information.\n"),
            (["--format=csv", "l.lst", "--output", "o"], 1, b"quorbel-dask: --format=csv needs --csv\n"
                                                             b"Try 'quorbel-dask --help' for more information.\n"),
            (["--format=html", "l.lst", "--output", "o"], 1, b"quorbel-dask: --format=html is not supported on a cluster\n"
                                                              b"Try 'quorbel-dask --help' for more information.\n"),
            (["--decisions=d.csv", "l.lst", "--output", "o"], 1,
             b"quorbel-dask: --decisions is not supported on a cluster\n"
             b"Try 'quorbel-dask --help' for more information.\n"),
            (["--rule=1", "l.lst", "--output", "o"], 1, b"quorbel-dask: --rule is not supported on a cluster\n"
                                                       b"Try 'quorbel-dask --help' for more information.\n"),
            (["--link", "l.lst", "m.lst", "--output", "o"], 1, b"quorbel-dask: --link is not supported on a cluster\n"
                                                              b"Try 'quorbel-dask --help' for more information.\n"),
            (["u16.lst", "--output", "o"], 1, b"quorbel-dask: u16.lst: UTF-16 input is not supported on a cluster "
                                              b"yet: convert it to UTF-8 first\n"
                                              b"Try 'quorbel-dask --help' for more information.\n"),
            (["bare16.lst", "--output", "o"], 1, b"quorbel-dask: bare16.lst: UTF-16 input is not supported on a "
                                                 b"cluster yet: convert it to UTF-8 first\n"
                                                 b"Try 'quorbel-dask --help' for more information.\n"),
            # Neither opened: a FIFO would block, a device never end.
            (["fifo", "--output", "o"], 2, b"quorbel-dask: fifo: not a regular file\n"),
            (["-D", "fifo", "l.lst", "--output", "o"], 2, b"quorbel-dask: fifo: not a regular file\n"),
            (["-D", "/dev/zero", "l.lst", "--output", "o"], 2, b"quorbel-dask: /dev/zero: not a regular file\n"),
            (["--range-bytes", "65535", "l.lst", "--output", "o"], 1,
             b"quorbel-dask: --range-bytes must be at least 65536\nTry 'quorbel-dask --help' for more information.\n"),
            # A range's lines are numbered within 2^32.
            (["--range-bytes", "2147483649", "l.lst", "--output", "o"], 1,
             b"quorbel-dask: --range-bytes must be at most 2147483648\n"
             b"Try 'quorbel-dask --help' for more information.\n"),
            (["--scheduler", "", "l.lst", "--output", "o"], 1,
             b"quorbel-dask: invalid scheduler address '': give one as tcp://HOST:PORT\n"
             b"Try 'quorbel-dask --help' for more information.\n"),
            (["--scheduler", "no such place", "l.lst", "--output", "o"], 1,
             b"quorbel-dask: invalid scheduler address 'no such place': give one as tcp://HOST:PORT\n"
             b"Try 'quorbel-dask --help' for more information.\n"),
            (["--scheduler", "tcp://127.0.0.1:1", "--workers", "2", "l.lst", "--output", "o"], 1,
             b"quorbel-dask: --workers is for the private cluster: without --scheduler\n"
             b"Try 'quorbel-dask --help' for more information.\n"),
            # What quorbel-group refuses is refused before the job starts.
            (["-f", "first", "l.lst", "--output", "o"], 1,
             b"quorbel-dask: invalid argument 'first' for '--fields'\nTry 'quorbel-dask --help' for more information.\n"),
            (["l.lst", "--output", "dangling"], 2, b"quorbel-dask: dangling: already exists\n"),
            (["l.lst", "--output", "missing/o"], 2, b"quorbel-dask: missing/o: No such file or directory\n"),
            (["l.lst"], 1, b"quorbel-dask: --output DIR is missing\nTry 'quorbel-dask --help' for more information.\n"),
            (["--colour", "l.lst", "--output", "o"], 1,
             b"quorbel-dask: unrecognized arguments: --colour\nTry 'quorbel-dask --help' for more information.\n"),
            (["--version"], 0, b""),
        ]
        for arguments, status, err in cases:
            with self.subTest(arguments=arguments):
                job = run([PYTHON, DASK, *arguments], self.workdir)
                self.assertEqual(job.returncode, status)
                self.assertEqual(job.stderr, err)
                self.assertFalse(os.path.exists(os.path.join(self.workdir, "o")))

    def test_help_names_every_option_of_the_manual(self):
        import re
        with open(os.path.join(HERE, "..", "man", "quorbel-dask.1"), encoding="utf-8") as page:
            manual = page.read()
        options = manual[manual.index(".SH OPTIONS"):manual.index(".SH DIAGNOSTICS")]
        named = set(re.findall(r"\\-\\-([a-z]+(?:\\-[a-z]+)*)", options))
        named = {name.replace("\\-", "-") for name in named}
        self.assertIn("range-bytes", named)
        helped = run([PYTHON, DASK, "--help"], self.workdir)
        self.assertEqual(helped.returncode, 0)
        for name in sorted(named):
            with self.subTest(option=name):
                self.assertIn(f"--{name}".encode(), helped.stdout)

    def test_without_dask(self):
        # Dask hidden from the interpreter, as on a machine without the package.
        hidden = os.path.join(self.workdir, "hidden")
        for module in ("dask", "distributed"):
            os.makedirs(os.path.join(hidden, module))
            with open(os.path.join(hidden, module, "__init__.py"), "w") as init:
                init.write("raise ImportError('hidden by the test')\n")
        environment = dict(ENVIRONMENT, PYTHONPATH=hidden)
        job = run([PYTHON, DASK, "l.lst", "--output", "o"], self.workdir, environment=environment)
        self.assertEqual(job.returncode, 2)
        self.assertEqual(job.stderr, b"quorbel-dask: Dask is not installed for /usr/bin/python3 "
                                     b"(apt-get install python3-distributed)\n")
        self.assertEqual(sorted(os.listdir(self.workdir)), ["bare16.lst", "dangling", "fifo", "hidden", "l.lst", "u16.lst"])
        # Usage errors, help and version need no Dask.
        self.assertEqual(run([PYTHON, DASK, "l.lst"], self.workdir, environment=environment).returncode, 1)
        self.assertEqual(run([PYTHON, DASK, "--version"], self.workdir, environment=environment).returncode, 0)

    @unittest.skipUnless(HAVE_DASK, "Dask (python3-distributed) is not installed for /usr/bin/python3")
    def test_an_unreachable_scheduler(self):
        started = time.monotonic()
        job = run([PYTHON, DASK, "--scheduler", f"tcp://127.0.0.1:{free_port()}", "l.lst", "--output", "o"],
                  self.workdir, timeout=60)
        self.assertEqual(job.returncode, 2)
        self.assertTrue(job.stderr.startswith(b"quorbel-dask: cannot reach the scheduler at tcp://127.0.0.1:"),
                        job.stderr)
        self.assertLess(time.monotonic() - started, 40)
        self.assertFalse(os.path.exists(os.path.join(self.workdir, "o")))
        self.assertEqual(sorted(os.listdir(self.workdir)), ["bare16.lst", "dangling", "fifo", "l.lst", "u16.lst"])


@unittest.skipUnless(HAVE_DASK, "Dask (python3-distributed) is not installed for /usr/bin/python3")
class Connecting(unittest.TestCase):
    def test_versions_are_told_as_dask_tells_them_without_importing_pandas(self):
        """The client reads the versions Dask reports on connecting from the
        packages' metadata where Dask would import a package for it alone,
        and keeps numpy and jinja2 out of its process: the report must be
        what Dask's own way gives, with none of pandas, numpy and jinja2
        imported (a quarter of a second of every connection, and a tenth
        of every start)."""
        told = ("import json, sys\n"
                "from distributed import versions\n"
                "packages = versions.get_versions()['packages']\n"
                "print(json.dumps({'packages': packages, 'pandas imported': 'pandas' in sys.modules,\n"
                "                  'numpy imported': sys.modules.get('numpy') is not None,\n"
                "                  'jinja2 imported': sys.modules.get('jinja2') is not None}))\n")
        loading = (f"import importlib.machinery, types\n"
                   f"loader = importlib.machinery.SourceFileLoader('quorbel_dask', {DASK!r})\n"
                   f"client = types.ModuleType(loader.name)\n"
                   f"loader.exec_module(client)\n"
                   f"client.keep_unused_packages_out_of_the_client()\n"
                   f"client.versions_read_without_importing()\n")
        dasks_way = json.loads(subprocess.run([PYTHON, "-c", told], stdout=subprocess.PIPE, check=True).stdout)
        clients_way = json.loads(subprocess.run([PYTHON, "-c", loading + told], stdout=subprocess.PIPE,
                                                check=True).stdout)
        self.assertEqual(clients_way["packages"], dasks_way["packages"])
        self.assertIn("pandas", dasks_way["packages"])
        self.assertFalse(clients_way["pandas imported"])
        self.assertIn("numpy", dasks_way["packages"])
        self.assertFalse(clients_way["numpy imported"])
        self.assertFalse(clients_way["jinja2 imported"])


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
    import ctest_unittest
    ctest_unittest.main()
