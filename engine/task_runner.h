// Work spread over threads, in the two shapes the engine and the toolkit need: a fan-out of
// numbered tasks that each stand alone, and an ordered pipeline whose items the caller's thread
// makes and takes back in one order while other threads work on them in between.
//
// Both start their threads only as work comes, take a thread that cannot be had as one less
// (the caller's thread does what is left), and catch what a task throws as its failure.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// One task of a fan-out: its number, and the worker that runs it (a number below the run's
// workers(), one thread each, so that a worker's buffers can be kept by it). False: it failed.
using FanOutTask = std::function<bool(size_t index, unsigned worker)>;

// Runs `count` tasks on up to `threads` threads, the caller's among them: each thread takes the
// next task by number, so that a few long tasks and many short ones both spread. Once a task
// fails no task after it is started; the ones before it still run, so that the failure that
// stands is the first in the tasks' order. Returns that task's number, or `count`.
size_t RunTasks(size_t count, unsigned threads, const FanOutTask& task);

// RunTasks with two things more a run may need: work that a task hands on to the next free
// worker (Post), and a caller's thread that reports progress instead of working (Watch).
class FanOut {
 public:
  FanOut(size_t count, unsigned threads);
  FanOut(const FanOut&) = delete;
  FanOut& operator=(const FanOut&) = delete;

  // The most workers the run has: `threads`, but no more than there are tasks, and at least 1.
  unsigned workers() const { return workers_; }

  // Before Run: the caller's thread does not take tasks; it calls `report` with the number of
  // tasks done (a task is done once it and all it posted are) every `every`, until all are done
  // or one has failed, while workers() threads of their own do the work. When no thread can be
  // had, the caller's thread works after all and nothing is reported.
  void Watch(std::chrono::milliseconds every, std::function<void(size_t done)> report);

  // Runs the tasks as RunTasks does. Once.
  size_t Run(const FanOutTask& task);

  // From within task `index` (or work posted for it): `more` runs on the next worker free,
  // before any task not yet started, and Run returns only once it has. Its failure is the
  // failure of task `index`.
  void Post(size_t index, std::function<bool(unsigned worker)> more);

 private:
  void Work(unsigned worker);
  void Report();

  const size_t count_;
  const unsigned workers_;
  std::chrono::milliseconds every_{0};
  std::function<void(size_t)> report_;
  const FanOutTask* task_ = nullptr;

  std::mutex mutex_;  // guards all below
  std::condition_variable work_ready_;
  std::condition_variable finished_;
  std::deque<std::pair<size_t, std::function<bool(unsigned)>>> posted_;
  std::vector<unsigned> pending_;  // per task: itself and its posted work not yet finished
  size_t next_ = 0;
  size_t running_ = 0;
  size_t done_ = 0;
  size_t first_failed_;
};

// The threads of an ordered pipeline, over items it does not know the type of (OrderedPipeline
// below gives them theirs).
class PipelineCore {
 public:
  using Work = std::function<bool(void* item, unsigned worker)>;
  PipelineCore(unsigned helpers, Work work);
  ~PipelineCore();
  PipelineCore(const PipelineCore&) = delete;
  PipelineCore& operator=(const PipelineCore&) = delete;

  void Push(void* item);
  size_t size() const { return in_flight_.size(); }
  void* front() const { return in_flight_.front().item; }
  bool FrontDone();
  bool WaitFront();
  void* PopFront();
  bool WaitForTurn(const void* item);
  void Stop();

 private:
  struct Slot {
    void* item = nullptr;
    bool begun = false;
    bool done = false;
    bool ok = false;
  };
  bool Run(Slot* slot, unsigned worker);
  void Help(unsigned worker);

  const unsigned most_helpers_;
  const Work work_;
  std::deque<Slot> in_flight_;  // the caller's thread only; a slot's place stays while it is in

  std::mutex mutex_;  // guards all below and the slots' flags
  std::condition_variable work_ready_;
  std::condition_variable item_done_;
  std::condition_variable turn_moved_;
  std::deque<Slot*> queue_;  // pushed, not begun, in order
  std::vector<std::thread> helpers_;
  unsigned idle_ = 0;
  const void* turn_ = nullptr;  // the front item while the caller's thread waits on it
  bool stopping_ = false;
  bool failed_ = false;
};

// Items made one after another on the caller's thread (Push), worked on by up to `helpers`
// threads of its own, and taken back on the caller's thread in the order they were pushed
// (WaitFront, front, PopFront). The caller bounds what is in flight by size(). Worker 0 is the
// caller's thread, which works the front item itself when it waits on one no helper has begun;
// helpers are 1 to `helpers`, each started only when an item waits that no idle helper could
// take. Every member but WaitForTurn is for the caller's thread.
template <typename Item>
class OrderedPipeline {
 public:
  // `work` runs on the item's worker: false (or a throw) is the item's failure.
  OrderedPipeline(unsigned helpers, std::function<bool(Item& item, unsigned worker)> work)
      : core_(helpers, [work = std::move(work)](void* item, unsigned worker) {
          return work(*static_cast<Item*>(item), worker);
        }) {}
  ~OrderedPipeline() {
    core_.Stop();
    while (core_.size() > 0) delete static_cast<Item*>(core_.PopFront());
  }
  OrderedPipeline(const OrderedPipeline&) = delete;
  OrderedPipeline& operator=(const OrderedPipeline&) = delete;

  // Hands the item on, behind those in flight.
  void Push(std::unique_ptr<Item> item) {
    core_.Push(item.get());
    static_cast<void>(item.release());  // the pipeline owns it now
  }
  size_t size() const { return core_.size(); }
  // The oldest item in flight (size() > 0); read it once WaitFront or FrontDone said it is done.
  Item& front() const { return *static_cast<Item*>(core_.front()); }
  // Whether the front item has been worked, without waiting.
  bool FrontDone() { return core_.FrontDone(); }
  // Waits until the front item has been worked, working it on this thread when no helper has
  // begun it; its work's outcome (false too when the pipeline was stopped before it began).
  bool WaitFront() { return core_.WaitFront(); }
  // Takes the front item out, for the caller to keep or reuse.
  std::unique_ptr<Item> PopFront() { return std::unique_ptr<Item>(static_cast<Item*>(core_.PopFront())); }
  // For an item's work, on any thread: waits until the caller's thread waits on `item` as the
  // front (everything pushed before it has been taken back, so the caller's state of them stands
  // still); false at once when the pipeline is stopped or an item's work has failed.
  bool WaitForTurn(const Item& item) { return core_.WaitForTurn(&item); }
  // No more work begins; returns once the helpers have finished what they were doing.
  void Stop() { core_.Stop(); }

 private:
  PipelineCore core_;
};
