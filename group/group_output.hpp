// The groups written by worker threads: the groups come in output order in
// batches, each batch's text is made by whichever worker is free, and the
// texts are written in the order the batches were given, so that the bytes
// are exactly what one thread would write. Formatting a group (its members'
// numbers, keys and texts, read from all over memory) is most of what
// writing costs; the writing itself stays on the calling thread.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "group/groups.hpp"
#include "group/worker_pool.hpp"

namespace group {

class GroupOutput {
public:
    // Appends the text of the groups to `text`; `worker` (0 to workers, the
    // calling thread's being `workers`) tells whose scratch to use. Called
    // by several threads at once, each with its own worker number.
    using Format = std::function<void(std::span<const GroupTable::Group> groups, std::string& text, unsigned worker)>;
    // Writes one batch's text, on the calling thread; false stops the writing.
    using Write = std::function<bool(std::string_view text)>;

    // How many workers pay for formatting on this machine: more than pay
    // for keying, since each waits on memory for member after member and
    // more of them wait at once.
    static unsigned useful_workers();

    // With no workers, every batch is formatted on the calling thread.
    GroupOutput(unsigned workers, Format format, Write write);
    GroupOutput(const GroupOutput&) = delete;
    GroupOutput& operator=(const GroupOutput&) = delete;

    // Takes the next group in output order; false once writing has stopped.
    bool add(const GroupTable::Group& group);
    // Every batch still out, formatted and written (once writing has
    // stopped, waited for but not written); false if writing stopped.
    bool finish();

private:
    // About this many members a batch: enough to be worth a hand-over,
    // few enough that the workers start at once.
    static constexpr std::size_t BATCH_MEMBERS = 4096;
    struct Batch {
        std::vector<GroupTable::Group> groups;
        std::size_t members = 0;
        std::string text;
        bool done = false;
        bool out_of_memory = false;
    };
    void send_current();
    void write_oldest();

    Format format_;
    Write write_;
    unsigned workers_;
    std::size_t most_out_;
    bool writing_ = true;
    std::unique_ptr<Batch> current_;
    std::deque<std::unique_ptr<Batch>> sent_;  // in output order
    std::vector<std::unique_ptr<Batch>> spare_;
    // Last: its threads stop before the batches they may be formatting go.
    WorkerPool<Batch> pool_;
};

}  // namespace group
