// Keys built by worker threads while the reading goes on: the key texts are
// gathered in batches, each batch is keyed by whichever worker is free, and
// the keys come back in the order the texts were given, so that what the
// caller sees is exactly what one thread would give it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "group/groups.hpp"
#include "group/key_builder.hpp"
#include "group/worker_pool.hpp"

namespace group {

class KeyWorkers {
public:
    // `workers` threads key beside the caller, started once a first batch
    // is full: a list shorter than that is keyed by the caller, with no
    // thread to start. With none, the caller keys each batch itself, in
    // `callers_scratch`. Throws std::bad_alloc when memory runs out.
    // Lines are kept by the caller until they come back, or copied here,
    // into batches used again and again, for a caller that keeps none.
    enum class Lines { kept_by_caller, copied };
    KeyWorkers(const KeyBuilder& keys, KeyBuilder::Scratch& callers_scratch, unsigned workers,
               Lines lines = Lines::kept_by_caller);
    // The keyed lines go to `receiver`, in the order given, on a thread of
    // their own once workers run (on the caller's before, or with none), so
    // that the caller reads on while earlier lines are put in their groups.
    // The receiver must touch nothing the caller does; std::bad_alloc, the
    // one thing it may throw, comes out of add or finish. Lines are kept by
    // the caller.
    using Receiver = std::function<void(const KeyPrint& key, std::string_view line, std::uint64_t number)>;
    KeyWorkers(const KeyBuilder& keys, KeyBuilder::Scratch& callers_scratch, unsigned workers, Receiver receiver);
    KeyWorkers(const KeyWorkers&) = delete;
    KeyWorkers& operator=(const KeyWorkers&) = delete;

    // The worker threads worth starting on this machine.
    static unsigned useful_workers();

    // Takes the key text of a line (copied unless it is the line itself)
    // and the line (which, unless copied, must stay valid until it comes
    // back); calls on_keyed(key, line, number) for the lines whose keys are
    // ready, in the order they were given. The key comes as the group table
    // takes it; a copied line is valid during the call.
    template <class OnKeyed>
    void add(std::string_view key_text, std::string_view line, std::uint64_t number, OnKeyed on_keyed);
    // Every line still out, keyed and handed back.
    template <class OnKeyed>
    void finish(OnKeyed on_keyed);
    // The same, to the receiver.
    void add(std::string_view key_text, std::string_view line, std::uint64_t number) {
        add(key_text, line, number, receiver_);
    }
    // A CSV record handed over with its values unread, kept by the caller
    // where its line end of `line_end_length` bytes follows it: its values
    // are split by the worker that keys it.
    void add_unsplit_record(std::string_view line, std::size_t line_end_length, std::uint64_t number) {
        add_entry({reinterpret_cast<std::uintptr_t>(line.data()), line.size(), number, TEXT_IS_UNSPLIT_RECORD,
                   line_end_length},
                  receiver_);
    }
    void finish();

private:
    static constexpr std::size_t BATCH_LINES = 4096;
    // What the reading thread writes of a line; its key goes apart, into
    // the batch's keys, so that a worker only reads the entries and writes
    // one dense array.
    struct Entry {
        std::uintptr_t line;      // its address, or, when copied, its place in the batch's texts
        std::size_t line_length;
        std::uint64_t number;
        std::size_t text_at;      // in the batch's texts, or TEXT_IS_LINE
        std::size_t text_length;
    };
    static constexpr std::size_t TEXT_IS_LINE = static_cast<std::size_t>(-1);
    // The line is a CSV record, its line end's length in text_length.
    static constexpr std::size_t TEXT_IS_UNSPLIT_RECORD = static_cast<std::size_t>(-2);
    struct Batch;
    // A batch's handing back to the receiver, a job of its own thread.
    struct HandBack {
        Batch* batch;
        bool done = false;
        bool out_of_memory = false;
    };
    struct Batch {
        Batch() = default;
        Batch(const Batch&) = delete;  // its hand_back points at it
        Batch& operator=(const Batch&) = delete;
        std::vector<Entry> entries;
        std::unique_ptr<KeyPrint[]> keys = std::make_unique<KeyPrint[]>(BATCH_LINES);  // by entry, once keyed
        std::string texts;
        bool done = false;
        bool out_of_memory = false;
        HandBack hand_back{this};
    };

    template <class OnKeyed>
    void add_entry(const Entry& entry, OnKeyed& on_keyed);
    void start_workers();
    void key_batch(Batch& batch, KeyBuilder::Scratch& scratch) const;
    void send_current();
    // The oldest batch out, once keyed; null when none is out.
    Batch* wait_oldest();
    // An empty batch to fill: a new one while fewer than most_out_ are out,
    // else the oldest, once its lines are handed back.
    template <class OnKeyed>
    std::unique_ptr<Batch> empty_batch(OnKeyed& on_keyed);
    template <class OnKeyed>
    void hand_back_oldest(OnKeyed& on_keyed);
    // On the receiver's thread: the batch, once keyed, to the receiver.
    void hand_back(Batch& batch);
    bool handing_back_on_own_thread() const { return hand_back_pool_.has_value(); }

    std::string_view line_of(const Batch& batch, const Entry& entry) const {
        return copy_lines_ ? std::string_view(batch.texts).substr(entry.line, entry.line_length)
                           : std::string_view(reinterpret_cast<const char*>(entry.line), entry.line_length);
    }

    const KeyBuilder& keys_;
    KeyBuilder::Scratch& callers_scratch_;  // with no workers
    bool copy_lines_;
    std::vector<std::unique_ptr<KeyBuilder::Scratch>> scratches_;
    std::unique_ptr<Batch> current_;
    std::deque<std::unique_ptr<Batch>> sent_;  // in the order sent
    unsigned wanted_workers_;
    bool started_ = false;
    std::size_t most_out_ = 1;
    // Last: its threads stop before the batches and scratch they use go.
    std::optional<WorkerPool<Batch>> pool_;

    // With a receiver: the one thread that hands the batches back, in the
    // order sent (what the receiver throws comes out where the caller waits
    // for that batch, and no line is handed back after it). It stops before
    // the key workers, whose batches it waits for.
    Receiver receiver_;
    bool receiver_failed_ = false;  // the receiver's thread's own
    std::optional<WorkerPool<HandBack>> hand_back_pool_;
};

template <class OnKeyed>
void KeyWorkers::hand_back_oldest(OnKeyed& on_keyed) {
    const Batch& batch = *wait_oldest();
    for (std::size_t i = 0; i < batch.entries.size(); ++i) {
        const Entry& entry = batch.entries[i];
        on_keyed(batch.keys[i], line_of(batch, entry), entry.number);
    }
}

template <class OnKeyed>
std::unique_ptr<KeyWorkers::Batch> KeyWorkers::empty_batch(OnKeyed& on_keyed) {
    if (sent_.size() < most_out_) return std::make_unique<Batch>();
    if (handing_back_on_own_thread()) {
        hand_back_pool_->wait(sent_.front()->hand_back);
    } else {
        hand_back_oldest(on_keyed);
    }
    std::unique_ptr<Batch> batch = std::move(sent_.front());
    sent_.pop_front();
    batch->entries.clear();
    batch->texts.clear();
    batch->done = batch->out_of_memory = batch->hand_back.done = batch->hand_back.out_of_memory = false;
    return batch;
}

template <class OnKeyed>
void KeyWorkers::add(std::string_view key_text, std::string_view line, std::uint64_t number, OnKeyed on_keyed) {
    Batch& batch = *current_;
    const bool text_is_line = key_text.data() == line.data() && key_text.size() == line.size();
    const std::uintptr_t line_place = copy_lines_ ? batch.texts.size() : reinterpret_cast<std::uintptr_t>(line.data());
    if (copy_lines_) batch.texts.append(line);
    const Entry entry{line_place, line.size(), number, text_is_line ? TEXT_IS_LINE : batch.texts.size(), key_text.size()};
    if (!text_is_line) batch.texts.append(key_text);
    add_entry(entry, on_keyed);
}

template <class OnKeyed>
void KeyWorkers::add_entry(const Entry& entry, OnKeyed& on_keyed) {
    current_->entries.push_back(entry);
    if (current_->entries.size() < BATCH_LINES) return;
    if (!started_) start_workers();
    send_current();
    current_ = empty_batch(on_keyed);
}

template <class OnKeyed>
void KeyWorkers::finish(OnKeyed on_keyed) {
    if (!current_->entries.empty()) {
        send_current();
        current_ = std::make_unique<Batch>();
    }
    while (!sent_.empty()) {
        hand_back_oldest(on_keyed);
        sent_.pop_front();
    }
}

}  // namespace group
