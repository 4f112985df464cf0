// The pool of threads: jobs beside the caller, and every job run before wait returns.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>

#include "base/workers.h"

namespace {

// A job submitted beside the caller runs while the caller goes on: it sees what the caller
// does after submitting. With one thread it runs at once, before submit_beside returns.
TEST(Workers, AJobBesideTheCallerRunsWhileTheCallerGoesOn) {
    for (int threads : {1, 2, 4}) {
        SCOPED_TRACE(threads);
        qf::job_group group;
        qf::workers pool(threads);
        std::atomic<bool> caller_went_on{false};
        std::atomic<bool> job_saw_caller{false};
        std::atomic<bool> job_ran{false};
        pool.submit_beside(group, [&] {
            // Waits a while for the caller; with one thread nobody can come.
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (threads > 1 && !caller_went_on && std::chrono::steady_clock::now() < give_up)
                std::this_thread::yield();
            job_saw_caller = caller_went_on.load();
            job_ran = true;
        });
        EXPECT_EQ(job_ran.load(), threads == 1);
        caller_went_on = true;
        EXPECT_TRUE(pool.wait(group));
        EXPECT_TRUE(job_ran);
        EXPECT_EQ(job_saw_caller.load(), threads > 1);
    }
}

// A job that runs out of memory fails its group, and only its group.
TEST(Workers, AFailedJobFailsItsGroup) {
    for (int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        qf::job_group failing, fine;
        qf::workers pool(threads);
        pool.submit_beside(failing, [] { throw std::bad_alloc(); });
        pool.submit_beside(fine, [] {});
        EXPECT_FALSE(pool.wait(failing));
        EXPECT_TRUE(pool.wait(fine));
    }
}

} // namespace
