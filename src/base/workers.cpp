#include "base/workers.h"

#include <algorithm>
#include <new>
#include <utility>

namespace qf {

int worker_count(int requested) {
    if (requested > 0) return requested;
#ifdef __EMSCRIPTEN__
    // The browser build has no threads to start.
    return 1;
#else
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
#endif
}

workers::workers(int threads) : threads_(threads > 0 ? threads : 1) {}

workers::~workers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& t : helpers_) t.join();
}

void workers::run_one(queued& q) {
    try {
        q.job();
    } catch (...) {
        q.group->failed = true;
    }
}

void workers::helper_loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return; // stopping, nothing left
        run_next(lock);
    }
}

void workers::run_next(std::unique_lock<std::mutex>& lock) {
    queued q = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    run_one(q);
    lock.lock();
    --q.group->pending;
    job_done_.notify_all();
}

// Work (bytes to compress) that pays for starting threads: a few milliseconds of it.
constexpr std::size_t work_worth_threads = std::size_t{256} << 10;

void workers::submit(job_group& group, std::function<void()> job, std::size_t work) {
    queued q{&group, std::move(job)};
    submitted_ += work;
    // Only the calling thread submits and starts helpers, so it reads helpers_ unlocked.
    if (threads_ == 1 || (helpers_.empty() && submitted_ < work_worth_threads)) {
        run_one(q);
        return;
    }
    enqueue(std::move(q));
}

void workers::submit_beside(job_group& group, std::function<void()> job) {
    queued q{&group, std::move(job)};
    if (threads_ == 1) {
        run_one(q);
        return;
    }
    enqueue(std::move(q));
}

std::size_t workers::piece_size(std::size_t count, std::size_t min_piece,
                                std::size_t jobs_per_thread) const {
    const std::size_t jobs = std::max<std::size_t>(1, jobs_per_thread) *
                             static_cast<std::size_t>(threads_);
    return std::max<std::size_t>({1, min_piece, (count + jobs - 1) / jobs});
}

void workers::submit_pieces(job_group& group, std::size_t count, std::size_t piece,
                            const std::function<void(std::size_t, std::size_t)>& fn) {
    piece = std::max<std::size_t>(piece, 1);
    for (std::size_t from = 0; from < count; from += piece) {
        const std::size_t to = std::min(count, from + piece);
        submit_beside(group, [fn, from, to] { fn(from, to); });
    }
}

void workers::enqueue(queued q) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(q));
        ++queue_.back().group->pending;
        // Helpers start as the first jobs arrive, so a call with nothing to compress starts none.
        if (static_cast<int>(helpers_.size()) < threads_ - 1) {
            try {
                helpers_.emplace_back([this] { helper_loop(); });
            } catch (...) {
                // Fewer helpers: the waiting thread runs the jobs itself.
            }
        }
    }
    work_ready_.notify_one();
}

bool workers::wait(job_group& group) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (group.pending > 0) {
        if (!queue_.empty()) {
            run_next(lock);
            continue;
        }
        job_done_.wait(lock);
    }
    return !group.failed;
}

} // namespace qf
