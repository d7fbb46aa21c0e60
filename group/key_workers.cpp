#include "key_workers.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "platform/process.hpp"

namespace group {

unsigned KeyWorkers::useful_workers() {
    // Keying is about a third of a run; beyond a few workers the reading
    // and grouping thread is the one the run waits for.
    constexpr unsigned MOST_USEFUL = 4;
    return std::min(platform::usable_processors() - 1, MOST_USEFUL);
}

KeyWorkers::KeyWorkers(const KeyBuilder& keys, KeyBuilder::Scratch& callers_scratch, unsigned workers, Lines lines)
    : keys_(keys),
      callers_scratch_(callers_scratch),
      copy_lines_(lines == Lines::copied),
      current_(std::make_unique<Batch>()),
      wanted_workers_(workers) {}

void KeyWorkers::start_workers() {
    started_ = true;
    for (unsigned i = 0; i < wanted_workers_; ++i) {
        std::unique_ptr<KeyBuilder::Scratch> scratch = keys_.make_scratch();
        if (!scratch) throw std::bad_alloc();
        scratches_.push_back(std::move(scratch));
    }
    try {
        for (auto& scratch : scratches_) threads_.emplace_back([this, &scratch] { work(*scratch); });
    } catch (const std::system_error&) {
        // The threads the system would give are enough; with none the
        // caller keys the lines itself.
    }
    // Enough batches out to keep every worker busy while the oldest waits
    // to be handed back, and the reading thread reading while a worker
    // makes its transliterator for its first non-ASCII line (15 ms, the
    // time the reading thread takes for about 20 batches).
    most_out_ = threads_.empty() ? 1 : 8 * threads_.size();
}

KeyWorkers::~KeyWorkers() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void KeyWorkers::key_batch(Batch& batch, KeyBuilder::Scratch& scratch) const {
    const std::string_view texts = batch.texts;
    for (Entry& entry : batch.entries) {
        const std::string_view text = entry.text_is_line ? line_of(batch, entry) : texts.substr(entry.text_at, entry.text_length);
        entry.key = KeyPrint(keys_.key_of_text(text, scratch));
    }
}

void KeyWorkers::work(KeyBuilder::Scratch& scratch) {
    for (;;) {
        Batch* batch;
        {
            std::unique_lock lock(mutex_);
            work_ready_.wait(lock, [this] { return stopping_ || !to_key_.empty(); });
            if (stopping_) return;
            batch = to_key_.front();
            to_key_.pop_front();
        }
        bool out_of_memory = false;
        try {
            key_batch(*batch, scratch);
        } catch (const std::bad_alloc&) {
            out_of_memory = true;
        }
        {
            const std::lock_guard lock(mutex_);
            batch->out_of_memory = out_of_memory;
            batch->done = true;
        }
        batch_done_.notify_all();
    }
}

void KeyWorkers::send_current() {
    Batch* batch = current_.get();
    sent_.push_back(std::move(current_));
    if (threads_.empty()) {
        key_batch(*batch, callers_scratch_);
        batch->done = true;
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        to_key_.push_back(batch);
    }
    work_ready_.notify_one();
}

KeyWorkers::Batch* KeyWorkers::wait_oldest() {
    Batch* oldest = sent_.front().get();
    std::unique_lock lock(mutex_);
    batch_done_.wait(lock, [oldest] { return oldest->done; });
    return oldest;
}

}  // namespace group
