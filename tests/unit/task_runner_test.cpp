// The fan-out and the ordered pipeline: every task or item worked once, the first failure in
// the tasks' order, work handed on, items back in their order, an item's turn, stopping.
#include "engine/task_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Which thread ran each worker number: one thread a number, numbers below workers().
class WorkerLog {
 public:
  void Saw(unsigned worker) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = threads_.emplace(worker, std::this_thread::get_id()).first;
    if (it->second != std::this_thread::get_id()) shared_ = true;
  }
  bool one_thread_each() const { return !shared_; }
  unsigned highest() const { return threads_.empty() ? 0 : threads_.rbegin()->first; }

 private:
  std::mutex mutex_;
  std::map<unsigned, std::thread::id> threads_;
  bool shared_ = false;
};

TEST(FanOut, RunsEveryTaskOnceOnAThreadOfItsWorker) {
  struct Case {
    size_t count;
    unsigned threads;
  };
  for (const Case& c : {Case{0, 4}, Case{1, 4}, Case{5, 1}, Case{100, 3}, Case{7, 16}, Case{50, 0}}) {
    SCOPED_TRACE(testing::Message() << c.count << " tasks on " << c.threads);
    FanOut run(c.count, c.threads);
    std::vector<std::atomic<int>> ran(c.count);
    WorkerLog log;
    EXPECT_EQ(run.Run([&](size_t i, unsigned worker) {
      ++ran[i];
      log.Saw(worker);
      return true;
    }),
              c.count);
    for (size_t i = 0; i < c.count; ++i) EXPECT_EQ(ran[i], 1) << "task " << i;
    EXPECT_TRUE(log.one_thread_each());
    EXPECT_LT(log.highest(), run.workers());
    EXPECT_LE(run.workers(), c.threads < 1 ? 1 : c.threads);
  }
}

TEST(FanOut, FirstFailureInTheTasksOrderStands) {
  struct Case {
    unsigned threads;
    std::set<size_t> failing;
    bool throws;
    size_t first;
  };
  const Case cases[] = {
      {1, {}, false, 40},   {4, {}, false, 40},     {1, {7}, false, 7},        {1, {7, 3}, true, 3},
      {4, {39}, false, 39}, {4, {0, 20}, false, 0}, {8, {30, 5, 12}, true, 5}, {3, {10}, true, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, first failure " << c.first);
    std::vector<std::atomic<int>> ran(40);
    const size_t failed = RunTasks(40, c.threads, [&](size_t i, unsigned) {
      ++ran[i];
      // The later failures come first in time, so that the order of the tasks decides.
      if (c.failing.count(i) == 0) return true;
      if (i == c.first) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (c.throws) throw std::runtime_error("task failed");
      return false;
    });
    EXPECT_EQ(failed, c.first);
    for (size_t i = 0; i < c.first; ++i) EXPECT_EQ(ran[i], 1) << "task " << i << " before the failure";
    if (c.threads == 1) {
      for (size_t i = c.first + 1; i < 40; ++i) EXPECT_EQ(ran[i], 0) << "task " << i << " after the failure";
    }
  }
}

TEST(FanOut, PostedWorkRunsBeforeRunReturnsAndFailsItsTask) {
  for (unsigned threads : {1u, 2u, 6u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    FanOut run(10, threads);
    std::vector<std::atomic<int>> posted_ran(10);
    WorkerLog log;
    const size_t failed = run.Run([&](size_t i, unsigned worker) {
      log.Saw(worker);
      if (i % 3 == 0)
        run.Post(i, [&, i](unsigned other) {
          log.Saw(other);
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          ++posted_ran[i];
          return i != 6;  // posted work of task 6 fails: the run fails at 6
        });
      return true;
    });
    EXPECT_EQ(failed, 6u);
    for (size_t i : {0u, 3u, 6u}) EXPECT_EQ(posted_ran[i], 1) << "posted by task " << i;
    EXPECT_TRUE(log.one_thread_each());
    EXPECT_LT(log.highest(), run.workers());
  }
}

TEST(FanOut, WatchingThreadReportsWhileOthersWork) {
  for (unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    FanOut run(6, threads);
    std::vector<size_t> reports;
    run.Watch(std::chrono::milliseconds(1), [&](size_t done) { reports.push_back(done); });
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> on_caller{false};
    EXPECT_EQ(run.Run([&](size_t, unsigned) {
      if (std::this_thread::get_id() == caller) on_caller = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return true;
    }),
              6u);
    EXPECT_FALSE(on_caller);
    ASSERT_FALSE(reports.empty());
    for (size_t k = 1; k < reports.size(); ++k) EXPECT_LE(reports[k - 1], reports[k]);
    EXPECT_LE(reports.back(), 6u);
  }
}

struct Item {
  int number = 0;
  int worked = 0;
  unsigned worker = 0;
  int before = -1;  // the items taken back when its turn came
};

// Items numbered `first` on.
void PushItems(OrderedPipeline<Item>* pipeline, int first, int count) {
  for (int n = first; n < first + count; ++n) {
    std::unique_ptr<Item> item(new Item);
    item->number = n;
    pipeline->Push(std::move(item));
  }
}

TEST(OrderedPipeline, ItemsComeBackInTheirOrderWorkedOnce) {
  for (unsigned helpers : {0u, 1u, 4u}) {
    SCOPED_TRACE(testing::Message() << helpers << " helpers");
    WorkerLog log;
    OrderedPipeline<Item> pipeline(helpers, [&](Item& item, unsigned worker) {
      // Later items are quicker, so that they finish first.
      std::this_thread::sleep_for(std::chrono::microseconds(200 * (item.number % 4)));
      ++item.worked;
      item.worker = worker;
      log.Saw(worker);
      return true;
    });
    int pushed = 0, taken = 0;
    while (taken < 40) {
      while (pushed < 40 && pipeline.size() < 8) PushItems(&pipeline, pushed++, 1);
      ASSERT_TRUE(pipeline.WaitFront());
      ASSERT_TRUE(pipeline.FrontDone());
      const std::unique_ptr<Item> item = pipeline.PopFront();
      EXPECT_EQ(item->number, taken++);
      EXPECT_EQ(item->worked, 1);
      if (helpers == 0) {
        EXPECT_EQ(item->worker, 0u);
      }
    }
    EXPECT_TRUE(log.one_thread_each());
    EXPECT_LE(log.highest(), helpers);
  }
}

TEST(OrderedPipeline, AnItemsTurnComesWhenTheOnesBeforeAreTakenBack) {
  for (unsigned helpers : {1u, 3u}) {
    SCOPED_TRACE(testing::Message() << helpers << " helpers");
    int taken = 0;  // the caller's; read by an item's work once its turn has come
    OrderedPipeline<Item>* self = nullptr;
    OrderedPipeline<Item> pipeline(helpers, [&](Item& item, unsigned) {
      if (item.number % 2 == 1) {
        if (!self->WaitForTurn(item)) return false;
        item.before = taken;
      }
      return true;
    });
    self = &pipeline;
    PushItems(&pipeline, 0, 6);
    for (int n = 0; n < 6; ++n) {
      ASSERT_TRUE(pipeline.WaitFront());
      const std::unique_ptr<Item> item = pipeline.PopFront();
      if (n % 2 == 1) {
        EXPECT_EQ(item->before, n);
      }
      ++taken;
    }
  }
}

TEST(OrderedPipeline, FailureIsTheItemsAndReleasesTurnsAndStopsTheRest) {
  struct Case {
    bool throws;
    unsigned helpers;
  };
  for (const Case& c : {Case{false, 0}, Case{true, 2}, Case{false, 3}}) {
    SCOPED_TRACE(testing::Message() << c.helpers << " helpers" << (c.throws ? ", throwing" : ""));
    OrderedPipeline<Item>* self = nullptr;
    std::atomic<int> worked{0};
    OrderedPipeline<Item> pipeline(c.helpers, [&](Item& item, unsigned) {
      ++worked;
      if (item.number == 1) {
        if (c.throws) throw std::runtime_error("item failed");
        return false;
      }
      // Item 3 waits for a turn that never comes: the failure before it ends the wait.
      if (item.number == 3) return self->WaitForTurn(item);
      return true;
    });
    self = &pipeline;
    PushItems(&pipeline, 0, 4);
    EXPECT_TRUE(pipeline.WaitFront());
    pipeline.PopFront();
    EXPECT_FALSE(pipeline.WaitFront());
    pipeline.PopFront();
    pipeline.Stop();  // returns although item 3 was waiting for its turn
    // What was begun has been worked; what was not is refused, and never runs.
    pipeline.WaitFront();  // item 2: worked before the stop, or refused
    pipeline.PopFront();
    EXPECT_FALSE(pipeline.WaitFront());
    EXPECT_LE(worked, 4);
    // The items left in flight are released with the pipeline.
  }
}

}  // namespace
