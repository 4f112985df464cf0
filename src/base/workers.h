// A small fixed pool of threads that run independent jobs, such as compressing streams. Jobs
// write only their own results, so what the caller makes of them is the same whatever the number
// of threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qf {

// The threads a job uses when `requested` (0: one per core) is asked for; at least 1.
int worker_count(int requested);

// Jobs submitted together, waited for together.
struct job_group {
    std::atomic<std::size_t> pending{0};
    std::atomic<bool> failed{false}; // a job ran out of memory
};

class workers {
  public:
    // `threads` counts the caller's own thread; the others start with the first job that can
    // use them. 1 runs every job at once on the calling thread.
    explicit workers(int threads);
    ~workers();
    workers(const workers&) = delete;
    workers& operator=(const workers&) = delete;

    // Runs `job` on some thread of the pool (with one thread, now). `work` tells its size
    // (bytes to compress): until enough has come to pay for starting a thread, jobs run at
    // once on the calling thread. A job that throws marks its group failed.
    void submit(job_group& group, std::function<void()> job, std::size_t work);
    // Runs `job` beside the calling thread, which goes on with other work: on a helper started
    // for it if need be (with one thread, now).
    void submit_beside(job_group& group, std::function<void()> job);
    // The size of pieces that cut `count` items into about `jobs_per_thread` pieces for each
    // thread, none smaller than `min_piece` items.
    std::size_t piece_size(std::size_t count, std::size_t min_piece,
                           std::size_t jobs_per_thread) const;
    // Runs fn(from, to) beside the calling thread for each piece of `piece` items of 0..count;
    // each job holds its own copy of `fn`.
    void submit_pieces(job_group& group, std::size_t count, std::size_t piece,
                       const std::function<void(std::size_t, std::size_t)>& fn);
    // Returns when every job of the group has run; the calling thread runs queued jobs
    // meanwhile. False when one of them failed.
    bool wait(job_group& group);

    int threads() const { return threads_; }

  private:
    struct queued {
        job_group* group;
        std::function<void()> job;
    };
    static void run_one(queued& q);
    // Queues the job for the helpers, starting one when fewer are running than allowed.
    void enqueue(queued q);
    void helper_loop();
    // Runs the first queued job with the lock released; called and returning with it held.
    void run_next(std::unique_lock<std::mutex>& lock);

    int threads_;
    std::vector<std::thread> helpers_;
    std::mutex mutex_;
    std::condition_variable work_ready_, job_done_;
    std::deque<queued> queue_;
    bool stopping_ = false;
    std::size_t submitted_ = 0; // work submitted so far
};

} // namespace qf
