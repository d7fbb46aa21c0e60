// Both programs ended from outside: by a signal in the middle of a sort, by a
// file-size limit, by an address-space limit. None dies silently, aborts or
// leaves the user's lines behind in the spill file.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/e2e.hpp"
#include "support/test_names.hpp"

namespace {

bool entry_exists(const std::filesystem::path& path) {
    return std::filesystem::exists(std::filesystem::symlink_status(path));
}

// `quorbel -s fifo` started with the given signals ignored, its list file a
// FIFO that this test writes, so that the run is known to be mid-sort.
class SortFromFifo {
public:
    explicit SortFromFifo(const std::vector<int>& ignored = {}) {
        const auto fifo = directory_ / "names.fifo";
        if (::mkfifo(fifo.c_str(), 0600) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(directory_.path().c_str()) != 0) ::_exit(126);
            const rlimit no_core{0, 0};
            ::setrlimit(RLIMIT_CORE, &no_core);  // QUIT and XCPU would leave a core file
            for (int signal_number = 1; signal_number < NSIG; ++signal_number) ::signal(signal_number, SIG_DFL);
            for (const int signal_number : ignored) ::signal(signal_number, SIG_IGN);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            const int out = ::open("out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::dup2(out, 2);
            for (int fd = 3; fd < 1'024; ++fd) ::close(fd);
            ::execl(QUORBEL_BINARY, "quorbel", "-s", "names.fifo", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        writer_ = ::open(fifo.c_str(), O_WRONLY);  // waits until the run has opened its list file
    }
    ~SortFromFifo() {
        if (writer_ >= 0) ::close(writer_);
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool started() const { return pid_ > 0 && writer_ >= 0; }
    void write_line(const std::string& line) {
        ASSERT_EQ(::write(writer_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    // Whether the spill file appeared within five seconds.
    bool spill_file_made() const { return eventually([&] { return entry_exists(directory_ / "QUORBEL.$$$"); }); }
    void send(int signal_number) const { ::kill(pid_, signal_number); }
    void end_input() {
        ::close(writer_);
        writer_ = -1;
    }
    // The raw wait status, or -1 when the run has not ended within five seconds.
    int ending() {
        int status = -1;
        const bool ended = eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; });
        reaped_ = ended;
        return ended ? status : -1;
    }
    const TempDir& directory() const { return directory_; }

private:
    template <class Test>
    static bool eventually(Test test) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!test()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    TempDir directory_;
    pid_t pid_ = -1;
    int writer_ = -1;
    bool reaped_ = false;
};

TEST(SignalsDuringASort, EndTheRunByThatSignalAndTakeTheSpillFileWithIt) {
    const int signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,  SIGALRM,
                           SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL, SIGPWR, SIGRTMIN, SIGRTMAX};
    for (const int signal_number : signals) {
        SCOPED_TRACE(strsignal(signal_number));
        SortFromFifo run;
        ASSERT_TRUE(run.started());
        run.write_line("Smith\n");
        ASSERT_TRUE(run.spill_file_made());
        run.send(signal_number);
        const int status = run.ending();
        ASSERT_NE(status, -1) << "still running";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        EXPECT_FALSE(entry_exists(run.directory() / "QUORBEL.$$$"));
    }
}

TEST(SignalsDuringASort, ASignalIgnoredAtTheStartStaysIgnored) {
    SortFromFifo run({SIGHUP, SIGINT});
    ASSERT_TRUE(run.started());
    run.write_line("Smith\nBrown\n");
    ASSERT_TRUE(run.spill_file_made());
    run.send(SIGHUP);
    run.send(SIGINT);
    run.end_input();
    const int status = run.ending();
    ASSERT_NE(status, -1) << "still running";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(run.directory().read("out"), "Brown\r\nSmith\r\n");
    EXPECT_FALSE(entry_exists(run.directory() / "QUORBEL.$$$"));
}

// A file-size limit of 1,024 bytes on every file written, standard output
// and the spill file among them: a reported failure, never a silent death.
EndToEndCase file_size_limit(const char* name, const std::string& command, const std::string& err) {
    std::string list;
    for (int i = 0; i < 2'000; ++i) list += "Smith John " + std::to_string(i) + "\n";
    return EndToEndCase{.name = name, .arguments = {"-c", "ulimit -f 1; exec " + command + " > out"},
                        .files = {{"l.lst", list}}, .err = err, .status = 2,
                        .environment = {{"Q", QUORBEL_BINARY}, {"C", COLTRIM_BINARY}}, .files_gone = {"QUORBEL.$$$"}};
}

class FileSizeLimit : public ::testing::TestWithParam<EndToEndCase> {};
TEST_P(FileSizeLimit, IsAReportedFailureNeverASilentDeath) { testing_support::check_case("/bin/bash", GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    EveryFileWritten, FileSizeLimit,
    ::testing::Values(file_size_limit("TheSpillFile", "\"$Q\" -s l.lst", "quorbel: writing QUORBEL.$$$: File too large\r\n"),
                      file_size_limit("StandardOutput", "\"$Q\" l.lst", "quorbel: writing standard output: File too large\r\n"),
                      file_size_limit("TheOutputFile", "\"$Q\" l.lst out.lst", "quorbel: writing out.lst: File too large\r\n"),
                      file_size_limit("ColtrimsStandardOutput", "\"$C\" l.lst 3",
                                      "coltrim: writing standard output: File too large\r\n")),
    testing_support::case_name);

// Every address-space limit from the lowest at which quorbel starts to the
// one at which all its blocks fit, in 4 KiB steps.
TEST(AddressSpaceLimit, MemoryAllocationErrorOrAFallbackNeverAnAbort) {
    if (testing_support::UNDER_A_SANITIZER) GTEST_SKIP() << "a sanitizer's runtime reserves memory of its own";
    TempDir directory;
    directory.write("QUORBEL.DIC", "[sub]\nbill=william\n[remove]\nmr\n[prefix]\nmc\n[suffix]\n's\n");
    directory.write("l.lst", "Mr Bill McDonald\nJones's\nSmith\nBrown\n");
    const auto run_limited = [&](long kibibytes) {
        ProgramCall call;
        call.arguments = {"-c", "ulimit -v " + std::to_string(kibibytes) + "; exec \"$Q\" -sd l.lst"};
        call.environment = {{"Q", QUORBEL_BINARY}};
        return run_program("/bin/sh", call, directory.path());
    };
    const std::string complete = run_limited(1L << 22).out;
    ASSERT_FALSE(complete.empty());
    const auto starts = [](const ProgramRun& run) { return run.status == 0 || run.status == 1; };
    long limit = 1'024;
    while (limit < (1L << 20) && !starts(run_limited(limit + 64))) limit += 64;
    int refused = 0;
    for (;; limit += 4) {
        ASSERT_LT(limit, 1L << 20) << "never completes";
        const ProgramRun run = run_limited(limit);
        if (!starts(run)) {
            EXPECT_EQ(refused, 0) << "did not start at " << limit << " KiB after starting below: " << run.err;
            EXPECT_LT(run.status, 128) << "died by a signal at " << limit << " KiB: " << run.err;
            continue;
        }
        if (run.out == complete) break;
        if (run.status == 1) {
            EXPECT_EQ(run.err, "Memory Allocation Error!") << limit;
            EXPECT_EQ(run.out, "") << limit;
            ++refused;
        } else {
            EXPECT_EQ(run.err, "") << limit;  // a silent fallback
        }
    }
    EXPECT_GT(refused, 0) << "the limits never reached the word table";
}

}  // namespace
