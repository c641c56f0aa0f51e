// FanOut and the ordered pipeline's threads, each under one lock: the work they run is coarse
// (a file, a block of up to 900k symbols), so that taking it costs nothing worth sharing out.
#include "engine/task_runner.h"

#include <algorithm>

size_t RunTasks(size_t count, unsigned threads, const FanOutTask& task) {
  FanOut run(count, threads);
  return run.Run(task);
}

FanOut::FanOut(size_t count, unsigned threads)
    : count_(count),
      workers_(static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(threads, count)))),
      pending_(count, 1),
      first_failed_(count) {}

void FanOut::Watch(std::chrono::milliseconds every, std::function<void(size_t done)> report) {
  every_ = every;
  report_ = std::move(report);
}

size_t FanOut::Run(const FanOutTask& task) {
  task_ = &task;
  // Watching, the workers are all threads of their own; else the caller's thread is worker 0.
  const unsigned first = report_ ? 0 : 1;
  std::vector<std::thread> helpers;
  try {
    for (unsigned w = first; w < workers_; ++w) helpers.emplace_back([this, w] { Work(w); });
  } catch (...) {
    // No more threads: the ones there are do the rest.
  }
  if (report_ && !helpers.empty())
    Report();
  else
    Work(0);
  for (std::thread& t : helpers) t.join();
  return first_failed_;
}

void FanOut::Post(size_t index, std::function<bool(unsigned worker)> more) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++pending_[index];
  posted_.emplace_back(index, std::move(more));
  work_ready_.notify_one();
}

void FanOut::Work(unsigned worker) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Posted work first, then the next task; with neither, a task still running may post more.
    work_ready_.wait(lock, [this] { return !posted_.empty() || next_ < first_failed_ || running_ == 0; });
    size_t index = 0;
    std::function<bool(unsigned)> more;
    if (!posted_.empty()) {
      index = posted_.front().first;
      more = std::move(posted_.front().second);
      posted_.pop_front();
    } else if (next_ < first_failed_) {
      index = next_++;
    } else {
      break;
    }
    ++running_;
    lock.unlock();
    bool ok = false;
    try {
      ok = more ? more(worker) : (*task_)(index, worker);
    } catch (...) {
      ok = false;
    }
    lock.lock();
    --running_;
    if (!ok && index < first_failed_) first_failed_ = index;
    if (--pending_[index] == 0) ++done_;
    if (running_ == 0 || !posted_.empty()) work_ready_.notify_all();
    if (done_ == count_ || first_failed_ < count_) finished_.notify_all();
  }
  work_ready_.notify_all();  // the others find nothing either
}

void FanOut::Report() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (done_ < count_ && first_failed_ == count_) {
    finished_.wait_for(lock, every_);
    const size_t done = done_;
    lock.unlock();
    report_(done);
    lock.lock();
  }
}

PipelineCore::PipelineCore(unsigned helpers, Work work) : most_helpers_(helpers), work_(std::move(work)) {}

PipelineCore::~PipelineCore() { Stop(); }

void PipelineCore::Push(void* item) {
  in_flight_.emplace_back();
  Slot* slot = &in_flight_.back();
  slot->item = item;
  std::lock_guard<std::mutex> lock(mutex_);
  // The caller's thread works the front item itself when no helper has, so a helper is started
  // only for an item waiting behind another that no idle helper takes.
  if (queue_.size() > idle_ && helpers_.size() < most_helpers_) {
    try {
      const unsigned worker = static_cast<unsigned>(helpers_.size()) + 1;
      helpers_.emplace_back([this, worker] { Help(worker); });
    } catch (...) {
      // No more threads: the ones there are, and the caller's, do the work.
    }
  }
  try {
    queue_.push_back(slot);
  } catch (...) {
    in_flight_.pop_back();  // not taken: the item stays the caller's
    throw;
  }
  work_ready_.notify_one();
}

bool PipelineCore::FrontDone() {
  std::lock_guard<std::mutex> lock(mutex_);
  return in_flight_.front().done;
}

bool PipelineCore::WaitFront() {
  Slot& slot = in_flight_.front();
  std::unique_lock<std::mutex> lock(mutex_);
  turn_ = slot.item;
  turn_moved_.notify_all();
  if (!slot.begun) {
    if (stopping_) return false;
    // Items are begun in the order pushed: one not begun is the first in the queue.
    queue_.pop_front();
    slot.begun = true;
    lock.unlock();
    const bool ok = Run(&slot, 0);
    lock.lock();
    slot.ok = ok;
    slot.done = true;
    if (!ok) {
      failed_ = true;
      turn_moved_.notify_all();
    }
  }
  item_done_.wait(lock, [&slot] { return slot.done; });
  return slot.ok;
}

void* PipelineCore::PopFront() {
  void* item = in_flight_.front().item;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared, so that an item made later at the same address does not find its turn come.
    if (turn_ == item) turn_ = nullptr;
  }
  in_flight_.pop_front();
  return item;
}

bool PipelineCore::WaitForTurn(const void* item) {
  std::unique_lock<std::mutex> lock(mutex_);
  turn_moved_.wait(lock, [this, item] { return stopping_ || failed_ || turn_ == item; });
  return !stopping_ && !failed_;
}

void PipelineCore::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  work_ready_.notify_all();
  turn_moved_.notify_all();
  for (std::thread& t : helpers_) t.join();
  helpers_.clear();
}

bool PipelineCore::Run(Slot* slot, unsigned worker) {
  try {
    return work_(slot->item, worker);
  } catch (...) {
    return false;
  }
}

void PipelineCore::Help(unsigned worker) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (stopping_) return;
    Slot* slot = queue_.front();
    queue_.pop_front();
    slot->begun = true;
    lock.unlock();
    const bool ok = Run(slot, worker);
    lock.lock();
    slot->ok = ok;
    slot->done = true;
    if (!ok) {
      failed_ = true;
      turn_moved_.notify_all();
    }
    item_done_.notify_all();
  }
}
