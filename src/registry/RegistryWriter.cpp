#include "registry/RegistryWriter.h"

#include <algorithm>
#include <optional>

namespace vk {

RegistryWriter::RegistryWriter(Opener open, Reporter report, bool openNow)
    : open_(std::move(open)), report_(std::move(report)), openNow_(openNow) {
    if (!openNow_) {
        figures_.state = State::Off;
        figures_.reason = "not opened yet";
    }
    thread_ = std::thread([this] { Loop(); });
}

RegistryWriter::~RegistryWriter() {
    Stop();
}

void RegistryWriter::Enqueue(reg::Write write) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (figures_.state == State::Off || stopping_) return;
    queue_.push_back(std::move(write));
    // The oldest go when the queue is full; counted, and reported once the writer gets on again.
    while (queue_.size() > kQueueLimit) {
        queue_.pop_front();
        ++droppedUnreported_;
        ++figures_.dropped;
    }
    // The writer sleeps without a time-out while nothing waits: the first record wakes it.
    if (queue_.size() == 1 || queue_.size() >= kBatch) wake_.notify_one();
}

void RegistryWriter::Enqueue(std::vector<reg::Write> writes) {
    for (reg::Write& w : writes)
        Enqueue(std::move(w));
}

void RegistryWriter::Run(Job job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!stopping_) {
            jobs_.push_back(std::move(job));
            job = nullptr;
        }
    }
    if (job) {
        job(nullptr);
        return;
    }
    wake_.notify_one();
}

void RegistryWriter::Retry() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A retry asked for while a fault is about to turn the store off follows it.
    if (figures_.state == State::Up && !failed_) return;
    retry_ = true;
    wake_.notify_one();
}

void RegistryWriter::FlushSoon() {
    std::lock_guard<std::mutex> lock(mutex_);
    flushSoon_ = true;
    wake_.notify_one();
}

void RegistryWriter::Fail(std::string reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (figures_.state != State::Up || stopping_ || failed_) return;
    failed_ = std::move(reason);
    wake_.notify_one();
}

void RegistryWriter::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!thread_.joinable()) return;
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

RegistryWriter::Figures RegistryWriter::Snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    Figures f = figures_;
    f.queued = queue_.size();
    return f;
}

RegistryWriter::State RegistryWriter::CurrentState() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return figures_.state;
}

bool RegistryWriter::OpenStore() {
    try {
        auto store = open_();
        std::lock_guard<std::mutex> lock(mutex_);
        store_ = std::move(store);
        figures_.state = State::Up;
        figures_.reason.clear();
        return true;
    } catch (const StoreError& e) {
        TurnOff(e.what());
        return false;
    }
}

void RegistryWriter::TurnOff(const std::string& reason) {
    std::unique_lock<std::mutex> lock(mutex_);
    store_.reset();
    figures_.state = State::Off;
    figures_.reason = reason;
    const std::int64_t lost = static_cast<std::int64_t>(queue_.size()) + droppedUnreported_;
    queue_.clear();
    droppedUnreported_ = 0;
    lock.unlock();
    if (report_) {
        report_("off: " + reason);
        if (lost > 0) report_(std::to_string(lost) + " records not written (dropped)");
    }
}

void RegistryWriter::ReportDropped(std::unique_lock<std::mutex>& lock) {
    if (droppedUnreported_ == 0) return;
    const std::int64_t n = droppedUnreported_;
    droppedUnreported_ = 0;
    lock.unlock();
    if (report_) report_("the write queue was full: " + std::to_string(n) + " oldest records dropped");
    lock.lock();
}

// Called with the lock held; the store is written without it.
void RegistryWriter::WriteBatch(std::unique_lock<std::mutex>& lock) {
    const std::size_t n = std::min(queue_.size(), kBatch);
    std::vector<reg::Write> batch(std::make_move_iterator(queue_.begin()),
                                  std::make_move_iterator(queue_.begin() + static_cast<std::ptrdiff_t>(n)));
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
    lock.unlock();
    const auto start = std::chrono::steady_clock::now();
    std::optional<StoreError> fault;
    try {
        store_->Apply(batch);
    } catch (const StoreError& e) {
        fault = e;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (fault && !fault->Transient()) {
        // What the batch held is lost with the rest of the queue.
        {
            std::lock_guard<std::mutex> again(mutex_);
            droppedUnreported_ += static_cast<std::int64_t>(batch.size());
            figures_.dropped += static_cast<std::int64_t>(batch.size());
        }
        TurnOff(fault->what());
        lock.lock();
        return;
    }
    lock.lock();
    if (fault) {
        // Busy beyond the timeout, or a full disk: the batch goes back to the front for the next round,
        // within the queue's bound.
        for (auto it = batch.rbegin(); it != batch.rend(); ++it)
            queue_.push_front(std::move(*it));
        while (queue_.size() > kQueueLimit) {
            queue_.pop_front();
            ++droppedUnreported_;
            ++figures_.dropped;
        }
        backoff_ = true;
        return;
    }
    backoff_ = false;
    ++figures_.writes;
    figures_.writeSeconds += seconds;
    figures_.committed += static_cast<std::int64_t>(batch.size());
    for (std::size_t b = 0; b < kBuckets.size(); ++b)
        if (seconds <= kBuckets[b]) ++figures_.buckets[b];
    ReportDropped(lock);
}

void RegistryWriter::Loop() {
    if (openNow_) OpenStore();
    auto lastBatch = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        const auto woken = [&] {
            return stopping_ || retry_ || flushSoon_ || failed_ || !jobs_.empty() ||
                   (!backoff_ && queue_.size() >= kBatch);
        };
        // Nothing queued: no wake-up until something comes. A record that comes after a quiet spell waits
        // for the interval like the others, so that the records of one poll go out together.
        if (queue_.empty()) {
            wake_.wait(lock, [&] { return woken() || !queue_.empty(); });
            if (!queue_.empty() && std::chrono::steady_clock::now() >= lastBatch + kInterval)
                lastBatch = std::chrono::steady_clock::now();
        }
        const auto due = lastBatch + kInterval;
        wake_.wait_until(lock, due, woken);
        // A fault told by another user of the store turns it off before anything else runs on it.
        const auto fail = [&] {
            if (!failed_) return;
            const std::string reason = std::move(*failed_);
            failed_.reset();
            if (figures_.state != State::Up) return;
            lock.unlock();
            TurnOff(reason);
            lock.lock();
        };
        fail();
        // A retry asked for before a job is made before it.
        const auto retry = [&] {
            if (!retry_) return;
            retry_ = false;
            if (figures_.state == State::Off) {
                lock.unlock();
                OpenStore();
                lock.lock();
            }
        };
        retry();
        // A job comes behind the retry and the records asked for before it: they are made first.
        while (!jobs_.empty()) {
            fail();
            retry();
            if (store_ && !queue_.empty() && !backoff_) {
                while (store_ && !queue_.empty() && !backoff_)
                    WriteBatch(lock);
                lastBatch = std::chrono::steady_clock::now();
            }
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            RegistryStore* store = store_.get();
            lock.unlock();
            try {
                job(store);
            } catch (const StoreError& e) {
                if (!e.Transient()) {
                    TurnOff(e.what());
                }
            }
            lock.lock();
        }
        fail();
        if (stopping_) break;
        const auto now = std::chrono::steady_clock::now();
        const bool dueNow = now >= due || flushSoon_ || (!backoff_ && queue_.size() >= kBatch);
        if (store_ && !queue_.empty() && dueNow) {
            WriteBatch(lock);
            lastBatch = now;
            if (queue_.empty() || backoff_) flushSoon_ = false;
        } else if (now >= due) {
            lastBatch = now;
            flushSoon_ = false;
        }
    }
    // The stop: what is queued, for at most kStopFlush.
    const auto deadline = std::chrono::steady_clock::now() + kStopFlush;
    while (store_ && !queue_.empty() && std::chrono::steady_clock::now() < deadline) {
        const std::size_t before = queue_.size();
        WriteBatch(lock);
        if (queue_.size() >= before) {
            // Nothing went (busy): wait a little before the next try, within the deadline.
            wake_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + kInterval / 10));
        }
    }
    const std::int64_t left = static_cast<std::int64_t>(queue_.size()) + droppedUnreported_;
    figures_.dropped += static_cast<std::int64_t>(queue_.size());
    queue_.clear();
    droppedUnreported_ = 0;
    store_.reset();
    lock.unlock();
    if (left > 0 && report_) report_(std::to_string(left) + " records not written at the stop (dropped)");
}

}  // namespace vk
