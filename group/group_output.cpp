#include "group_output.hpp"

#include <algorithm>
#include <utility>

#include "platform/process.hpp"

namespace group {

unsigned GroupOutput::useful_workers() {
    // The 10M-line list and CSV formatted no faster on 12 than on 8.
    constexpr unsigned MOST_USEFUL = 8;
    return std::min(platform::usable_processors() - 1, MOST_USEFUL);
}

GroupOutput::GroupOutput(unsigned workers, Format format, Write write)
    : format_(std::move(format)),
      write_(std::move(write)),
      workers_(workers),
      current_(std::make_unique<Batch>()),
      pool_(workers, [this](Batch& batch, unsigned worker) { format_(batch.groups, batch.text, worker); }) {
    // Every worker busy while the oldest batch is written.
    most_out_ = pool_.threads() == 0 ? 1 : 2 * pool_.threads();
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
    if (pool_.threads() == 0) {
        format_(batch->groups, batch->text, workers_);
        batch->done = true;
    } else {
        pool_.give(*batch);
    }
    if (sent_.size() >= most_out_) write_oldest();
    if (spare_.empty()) {
        current_ = std::make_unique<Batch>();
    } else {
        current_ = std::move(spare_.back());
        spare_.pop_back();
    }
}

void GroupOutput::write_oldest() {
    Batch& oldest = *sent_.front();
    pool_.wait(oldest);
    if (writing_ && !write_(oldest.text)) writing_ = false;
    std::unique_ptr<Batch> used = std::move(sent_.front());
    sent_.pop_front();
    used->groups.clear();
    used->members = 0;
    used->text.clear();
    used->done = used->out_of_memory = false;
    spare_.push_back(std::move(used));
}

}  // namespace group
