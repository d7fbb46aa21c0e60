#include "group_output.hpp"

#include <new>
#include <system_error>
#include <utility>

namespace group {

GroupOutput::GroupOutput(unsigned workers, Format format, Write write)
    : format_(std::move(format)), write_(std::move(write)), workers_(workers), current_(std::make_unique<Batch>()) {
    try {
        for (unsigned worker = 0; worker < workers; ++worker) threads_.emplace_back([this, worker] { work(worker); });
    } catch (const std::system_error&) {
        // The threads the system would give are enough; with none the
        // calling thread formats every batch.
    }
    // Every worker busy while the oldest batch is written.
    most_out_ = threads_.empty() ? 1 : 2 * threads_.size();
}

GroupOutput::~GroupOutput() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

bool GroupOutput::add(const GroupTable::Group& group) {
    if (!writing_) return false;
    current_->groups.push_back(group);
    current_->members += group.size();
    if (current_->members >= BATCH_MEMBERS) send_current();
    return writing_;
}

bool GroupOutput::finish() {
    if (writing_ && !current_->groups.empty()) send_current();
    // Every batch out is waited for, written or not: the workers read the
    // table, which the caller may change or let go once this returns.
    while (!sent_.empty()) write_oldest();
    return writing_;
}

void GroupOutput::send_current() {
    Batch* batch = current_.get();
    sent_.push_back(std::move(current_));
    if (threads_.empty()) {
        format_(batch->groups, batch->text, workers_);
        batch->done = true;
    } else {
        {
            const std::lock_guard lock(mutex_);
            to_format_.push_back(batch);
        }
        work_ready_.notify_one();
    }
    if (sent_.size() >= most_out_) write_oldest();
    if (spare_.empty()) {
        current_ = std::make_unique<Batch>();
    } else {
        current_ = std::move(spare_.back());
        spare_.pop_back();
    }
}

bool GroupOutput::write_oldest() {
    Batch* oldest = sent_.front().get();
    {
        std::unique_lock lock(mutex_);
        batch_done_.wait(lock, [oldest] { return oldest->done; });
    }
    if (oldest->out_of_memory) throw std::bad_alloc();
    if (writing_ && !write_(oldest->text)) writing_ = false;
    std::unique_ptr<Batch> used = std::move(sent_.front());
    sent_.pop_front();
    used->groups.clear();
    used->members = 0;
    used->text.clear();
    used->done = false;
    spare_.push_back(std::move(used));
    return writing_;
}

void GroupOutput::work(unsigned worker) {
    for (;;) {
        Batch* batch;
        {
            std::unique_lock lock(mutex_);
            work_ready_.wait(lock, [this] { return stopping_ || !to_format_.empty(); });
            if (stopping_) return;
            batch = to_format_.front();
            to_format_.pop_front();
        }
        bool out_of_memory = false;
        try {
            format_(batch->groups, batch->text, worker);
        } catch (const std::bad_alloc&) {
            out_of_memory = true;  // thrown where the batch is written
        }
        {
            const std::lock_guard lock(mutex_);
            batch->out_of_memory = out_of_memory;
            batch->done = true;
        }
        batch_done_.notify_all();
    }
}

}  // namespace group
