// Threads that work through jobs handed to them one at a time, in the order
// given, while the thread that hands them goes on: the key workers and the
// writers of groups each keep their jobs in order and wait for the oldest.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace group {

// A job is anything with `bool done` and `bool out_of_memory`, both false
// when it is given.
template <class Job>
class WorkerPool {
public:
    // run(job, worker) does a job on worker number `worker` (0 to threads() - 1).
    using Run = std::function<void(Job& job, unsigned worker)>;

    // As many of `workers` threads as the system gives: maybe none.
    WorkerPool(unsigned workers, Run run) : run_(std::move(run)) {
        try {
            for (unsigned worker = 0; worker < workers; ++worker) threads_.emplace_back([this, worker] { work(worker); });
        } catch (const std::system_error&) {
            // The threads there are are enough; with none the caller does every job.
        }
    }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    // Stops the threads once their jobs in hand are done; jobs not started
    // are left undone.
    ~WorkerPool() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_ready_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    unsigned threads() const { return static_cast<unsigned>(threads_.size()); }
    // REQUIRES: threads() > 0; the job stays alive until it is done.
    void give(Job& job) {
        {
            const std::lock_guard lock(mutex_);
            to_do_.push_back(&job);
        }
        work_ready_.notify_one();
    }
    // Until the job is done; throws std::bad_alloc when memory ran out in it.
    void wait(const Job& job) {
        {
            std::unique_lock lock(mutex_);
            job_done_.wait(lock, [&job] { return job.done; });
        }
        if (job.out_of_memory) throw std::bad_alloc();
    }

private:
    void work(unsigned worker) {
        for (;;) {
            Job* job;
            {
                std::unique_lock lock(mutex_);
                work_ready_.wait(lock, [this] { return stopping_ || !to_do_.empty(); });
                if (stopping_) return;
                job = to_do_.front();
                to_do_.pop_front();
            }
            bool out_of_memory = false;
            try {
                run_(*job, worker);
            } catch (const std::bad_alloc&) {
                out_of_memory = true;  // thrown where the job is waited for
            }
            {
                const std::lock_guard lock(mutex_);
                job->out_of_memory = out_of_memory;
                job->done = true;
            }
            job_done_.notify_all();
        }
    }

    Run run_;
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable job_done_;
    std::deque<Job*> to_do_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace group
