#include "key_workers.hpp"

#include <algorithm>
#include <cstring>
#include <new>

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
        hand_back_pool_.emplace(1, [this](HandBack& job, unsigned) { hand_back(*job.batch); });
        // Without the thread the caller hands every batch back itself.
        if (hand_back_pool_->threads() == 0) hand_back_pool_.reset();
    }
}

void KeyWorkers::hand_back(Batch& batch) {
    try {
        // Waited for even after a failure: until then a worker writes into it.
        pool_->wait(batch);
        if (receiver_failed_) return;
        for (std::size_t i = 0; i < batch.entries.size(); ++i) {
            const Entry& entry = batch.entries[i];
            receiver_(batch.keys[i], line_of(batch, entry), entry.number);
        }
    } catch (const std::bad_alloc&) {
        receiver_failed_ = true;
        throw;  // thrown where the caller waits for this batch
    }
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
    while (!sent_.empty()) {
        hand_back_pool_->wait(sent_.front()->hand_back);
        sent_.pop_front();
    }
}

void KeyWorkers::key_batch(Batch& batch, KeyBuilder::Scratch& scratch) const {
    const std::string_view texts = batch.texts;
    for (std::size_t i = 0; i < batch.entries.size(); ++i) {
        const Entry& entry = batch.entries[i];
        if (entry.text_at == TEXT_IS_UNSPLIT_RECORD) {
            const std::string_view record(reinterpret_cast<const char*>(entry.line), entry.line_length + entry.text_length);
            batch.keys[i] = KeyPrint(keys_.key_of_unsplit_record(record, scratch));
            continue;
        }
        const std::string_view text =
            entry.text_at == TEXT_IS_LINE ? line_of(batch, entry) : texts.substr(entry.text_at, entry.text_length);
        batch.keys[i] = KeyPrint(keys_.key_of_text(text, scratch));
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
    if (handing_back_on_own_thread()) hand_back_pool_->give(batch->hand_back);
}

KeyWorkers::Batch* KeyWorkers::wait_oldest() {
    Batch* oldest = sent_.front().get();
    if (pool_) pool_->wait(*oldest);  // one keyed here is done already
    return oldest;
}

}  // namespace group
