#include "engine/core/preparation.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace preparation {
namespace {

class Worker {
public:
    ~Worker() { Stop(); }

    // `bWake` false: the thread is not woken for this work (of `bytes`)
    // unless kMostUnwoken such jobs, or kMostUnwokenBytes, wait.
    std::uint64_t Queue(std::packaged_task<void()> work, bool bHoldable, bool bWake = true,
                        std::size_t bytes = 0) {
        const std::uint64_t id = ++lastId_;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Work that may not be held (letting go of memory) is quick and
            // goes first, so that what it holds is not kept waiting.
            auto at = std::find_if(jobs_.begin(), jobs_.end(), [](const Job& j) { return j.bHoldable; });
            jobs_.insert(bHoldable ? jobs_.end() : at, Job{id, bHoldable, std::move(work)});
            if (!thread_.joinable()) {
                if (sched_getaffinity(0, sizeof allowed_, &allowed_) != 0) CPU_ZERO(&allowed_);
                thread_ = std::thread([this] { Work(); });
            }
            if (!bWake) {
                unwokenBytes_ += bytes;
                if (++unwoken_ < kMostUnwoken && unwokenBytes_ < kMostUnwokenBytes) return id;
            }
            unwoken_ = 0;
            unwokenBytes_ = 0;
            if (std::this_thread::get_id() != thread_.get_id()) KeepOffThisProcessor();
        }
        wake_.notify_all();
        return id;
    }

    bool Cancel(std::uint64_t id) {
        std::packaged_task<void()> dropped; // destroyed outside the lock
        std::lock_guard<std::mutex> guard(lock_);
        auto job = std::find_if(jobs_.begin(), jobs_.end(), [&](const Job& j) { return j.id == id; });
        if (job == jobs_.end()) return false;
        dropped = std::move(job->work);
        jobs_.erase(job);
        return true;
    }

    // The jobs of `ids` not started yet go first (after the quick ones), in
    // the order of `ids`; the rest keep their order behind them.
    void MoveToFront(const std::vector<std::uint64_t>& ids) {
        std::lock_guard<std::mutex> guard(lock_);
        std::deque<Job> first, rest;
        std::map<std::uint64_t, std::size_t> rank;
        for (std::size_t i = 0; i < ids.size(); ++i)
            rank.emplace(ids[i], i); // the first mention counts
        std::deque<Job> quick;
        for (Job& j : jobs_)
            (!j.bHoldable ? quick : rank.count(j.id) ? first : rest).push_back(std::move(j));
        std::stable_sort(first.begin(), first.end(),
                         [&](const Job& a, const Job& b) { return rank[a.id] < rank[b.id]; });
        for (Job& j : first)
            quick.push_back(std::move(j));
        for (Job& j : rest)
            quick.push_back(std::move(j));
        jobs_ = std::move(quick);
    }

    void NoteWait() {
        ++waits_;
        Unhold();
    }
    int Waits() const { return waits_; }

    void Hold() {
        std::lock_guard<std::mutex> guard(lock_);
        held_ = true;
    }

    void WaitUntilHeld() {
        std::unique_lock<std::mutex> guard(lock_);
        wake_.wait(guard, [this] { return holding_ || stop_; });
    }

    void Unhold() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            held_ = false;
        }
        wake_.notify_all();
    }

private:
    // Where a woken thread's last processor is busy, the scheduler may put it
    // on the processor of the thread that woke it; on machines that report no
    // cache shared between processors (virtual ones among them) it does not
    // look for an idle one instead. Woken from the game thread, the worker
    // would then take the game thread's processor in the middle of a frame
    // for a time slice. It is kept off the processor its waker runs on (of
    // those the program may use, as the thread that started it could),
    // changed only when the waker has moved. Called with the lock held.
    void KeepOffThisProcessor() {
        const int here = sched_getcpu();
        if (here < 0 || here == keptOff_ || here >= CPU_SETSIZE || !CPU_ISSET(here, &allowed_) ||
            CPU_COUNT(&allowed_) < 2)
            return;
        cpu_set_t elsewhere = allowed_;
        CPU_CLR(here, &elsewhere);
        if (pthread_setaffinity_np(thread_.native_handle(), sizeof elsewhere, &elsewhere) == 0) keptOff_ = here;
    }

    struct Job {
        std::uint64_t id;
        bool bHoldable;
        std::packaged_task<void()> work;
    };

    void Work() {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            wake_.wait(guard, [this] { return stop_ || !jobs_.empty(); });
            if (stop_) return; // what is left goes unmade: nobody can take it now
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            // Started on: held here while a test holds the thread.
            holding_ = held_ && job.bHoldable;
            if (holding_) {
                wake_.notify_all();
                wake_.wait(guard, [this] { return !held_ || stop_; });
                holding_ = false;
            }
            guard.unlock();
            job.work();
            job.work = {}; // what it held goes here, off the game thread
            guard.lock();
        }
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    static constexpr int kMostUnwoken = 32;
    static constexpr std::size_t kMostUnwokenBytes = 8u << 20;

    std::uint64_t lastId_ = 0; // game thread only
    int waits_ = 0;            // game thread only
    std::mutex lock_;          // guards what follows
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool held_ = false, holding_ = false;
    int unwoken_ = 0;              // jobs queued since the thread was last woken, that did not wake it
    std::size_t unwokenBytes_ = 0; // and the memory they let go of
    bool stop_ = false;
    std::thread thread_;
    cpu_set_t allowed_{}; // the processors the program may use
    int keptOff_ = -1;    // the processor the thread is kept off (-1: none)
};

Worker& TheWorker() {
    static Worker worker;
    return worker;
}

std::vector<TableBase*>& Tables() {
    static std::vector<TableBase*> tables;
    return tables;
}

} // namespace

std::uint64_t Queue(std::packaged_task<void()> work, bool bHoldable) {
    return TheWorker().Queue(std::move(work), bHoldable);
}

void LetGo(std::packaged_task<void()> work, std::size_t bytes) {
    TheWorker().Queue(std::move(work), false, false, bytes);
}

bool Cancel(std::uint64_t id) {
    return TheWorker().Cancel(id);
}

void NoteWait() {
    TheWorker().NoteWait();
}

int CountWaits() {
    return TheWorker().Waits();
}

void Hold() {
    TheWorker().Hold();
}

void WaitUntilHeld() {
    TheWorker().WaitUntilHeld();
}

void Unhold() {
    TheWorker().Unhold();
}

namespace {

// The Order in progress and what it put in line; game thread only.
bool g_bInOrder = false;
std::vector<std::uint64_t>& InLine() {
    static std::vector<std::uint64_t> ids;
    return ids;
}

} // namespace

Order::Order() : bOwner(!g_bInOrder) {
    g_bInOrder = true;
}

Order::~Order() {
    if (!bOwner) return; // an Order inside another ends with the outer one
    g_bInOrder = false;
    std::vector<std::uint64_t> ids = std::move(InLine());
    InLine().clear();
    if (!ids.empty()) TheWorker().MoveToFront(ids);
}

void PutInLine(std::uint64_t id) {
    if (g_bInOrder) InLine().push_back(id);
}

TableBase::TableBase() {
    TheWorker(); // made first, so it outlives every table and their futures
    Tables().push_back(this);
}

TableBase::~TableBase() {
    auto& tables = Tables();
    tables.erase(std::remove(tables.begin(), tables.end(), this), tables.end());
}

void FinishAll() {
    for (TableBase* t : Tables())
        t->Finish();
}

void DropAll() {
    for (TableBase* t : Tables())
        t->Drop();
    TheWorker().Unhold();
}

} // namespace preparation
