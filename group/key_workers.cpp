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

KeyWorkers::KeyWorkers(const KeyBuilder& keys, KeyBuilder::Scratch& callers_scratch, unsigned workers,
                       Receiver receiver)
    : KeyWorkers(keys, callers_scratch, workers, Lines::kept_by_caller) {
    receiver_ = std::move(receiver);
}

KeyWorkers::~KeyWorkers() {
    if (!handing_back_on_own_thread()) return;
    {
        // Left early, by an exception: what is still out is waited for
        // (the workers write into it) but not handed back.
        const std::lock_guard lock(hand_back_mutex_);
        no_more_batches_ = true;
        if (!receiver_failure_) receiver_failure_ = std::make_exception_ptr(std::bad_alloc());
    }
    batch_sent_.notify_one();
    hand_back_thread_.join();
}

void KeyWorkers::start_workers() {
    started_ = true;
    for (unsigned i = 0; i < wanted_workers_; ++i) {
        std::unique_ptr<KeyBuilder::Scratch> scratch = keys_.make_scratch();
        if (!scratch) throw std::bad_alloc();
        scratches_.push_back(std::move(scratch));
    }
    pool_.emplace(wanted_workers_, [this](Batch& batch, unsigned worker) { key_batch(batch, *scratches_[worker]); });
    // Enough batches out to keep every worker busy while the oldest waits
    // to be handed back, and the reading thread reading while a worker
    // makes its transliterator for its first line of a script (20 ms, the
    // time the reading thread takes for about 20 batches).
    most_out_ = pool_->threads() == 0 ? 1 : 8 * pool_->threads();
    if (receiver_ && pool_->threads() > 0) {
        try {
            hand_back_thread_ = std::thread([this] { hand_back_on_own_thread(); });
        } catch (const std::system_error&) {
            // Without the thread the caller hands every batch back itself.
        }
    }
}

void KeyWorkers::hand_back_on_own_thread() {
    for (;;) {
        Batch* batch;
        bool failed;
        {
            std::unique_lock lock(hand_back_mutex_);
            batch_sent_.wait(lock, [this] { return no_more_batches_ || !to_hand_back_.empty(); });
            if (to_hand_back_.empty()) return;
            batch = to_hand_back_.front();
            to_hand_back_.pop_front();
            failed = receiver_failure_ != nullptr;
        }
        std::exception_ptr failure;
        try {
            // Waited for even after a failure: until then a worker writes into it.
            pool_->wait(*batch);
            if (!failed) {
                for (const Entry& entry : batch->entries) receiver_(entry.key, line_of(*batch, entry), entry.number);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        {
            const std::lock_guard lock(hand_back_mutex_);
            if (failure && !receiver_failure_) receiver_failure_ = failure;
            batch->handed_back = true;
        }
        batch_handed_back_.notify_one();
    }
}

void KeyWorkers::wait_handed_back() {
    std::unique_lock lock(hand_back_mutex_);
    const Batch& oldest = *sent_.front();
    batch_handed_back_.wait(lock, [&oldest] { return oldest.handed_back; });
    if (receiver_failure_) std::rethrow_exception(receiver_failure_);
}

void KeyWorkers::finish() {
    if (!handing_back_on_own_thread()) {
        finish(receiver_);
        return;
    }
    if (!current_->entries.empty()) {
        send_current();
        current_ = std::make_unique<Batch>();
    }
    {
        const std::lock_guard lock(hand_back_mutex_);
        no_more_batches_ = true;
    }
    batch_sent_.notify_one();
    hand_back_thread_.join();
    sent_.clear();
    if (receiver_failure_) std::rethrow_exception(receiver_failure_);
}

void KeyWorkers::key_batch(Batch& batch, KeyBuilder::Scratch& scratch) const {
    const std::string_view texts = batch.texts;
    for (Entry& entry : batch.entries) {
        const std::string_view text = entry.text_is_line ? line_of(batch, entry) : texts.substr(entry.text_at, entry.text_length);
        entry.key = KeyPrint(keys_.key_of_text(text, scratch));
    }
}

void KeyWorkers::send_current() {
    Batch* batch = current_.get();
    sent_.push_back(std::move(current_));
    if (!pool_ || pool_->threads() == 0) {
        key_batch(*batch, callers_scratch_);
        batch->done = true;
        return;
    }
    pool_->give(*batch);
    if (handing_back_on_own_thread()) {
        {
            const std::lock_guard lock(hand_back_mutex_);
            to_hand_back_.push_back(batch);
        }
        batch_sent_.notify_one();
    }
}

KeyWorkers::Batch* KeyWorkers::wait_oldest() {
    Batch* oldest = sent_.front().get();
    if (pool_) pool_->wait(*oldest);  // one keyed here is done already
    return oldest;
}

}  // namespace group
