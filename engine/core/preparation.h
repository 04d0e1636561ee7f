// The preparation thread: work that needs no device (decoding pictures, reading
// model files and sheet descriptions, opening music files, freeing large pixel
// blocks) done on one background thread in the order asked, so that the game
// thread only creates the device objects when it builds a stage. Tables of
// prepared results are the game thread's alone; a result crosses from the
// thread whole, through its future.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace preparation {

// Queues work for the thread; `bHoldable` work is stopped by a test's hold.
// Returns the work's number.
std::uint64_t Queue(std::packaged_task<void()> work, bool bHoldable);
// Work that only lets go of memory (`bytes` of it, about): it runs when the
// thread next wakes for other work, without waking it now (a build lets go
// of many things); only when much of it has piled up is the thread woken
// for it.
void LetGo(std::packaged_task<void()> work, std::size_t bytes = 0);
// Takes work the thread has not started off its list (it then never runs,
// and true is returned); false once the thread has started on it.
bool Cancel(std::uint64_t id);
// A creation is about to wait for work in progress: counted, and a held
// thread is let go so that the wait ends.
void NoteWait();
int CountWaits();
// Test scaffolding: the thread stops as it starts on its next holdable work
// until NoteWait or Unhold; WaitUntilHeld returns once it has stopped there.
void Hold();
void WaitUntilHeld();
void Unhold();

// Work asked for, or put first, inside an Order goes ahead of everything
// else the thread has not started, in the order of the calls, when the
// Order ends (one at a time; game thread only).
class Order {
public:
    Order();
    ~Order();
    Order(const Order&) = delete;
    Order& operator=(const Order&) = delete;

private:
    bool bOwner;
};
// Inside an Order: work `id` goes in line there (outside one: nothing).
void PutInLine(std::uint64_t id);

// What every table offers the calls that act on all of them.
class TableBase {
public:
    TableBase();
    virtual ~TableBase();
    TableBase(const TableBase&) = delete;
    TableBase& operator=(const TableBase&) = delete;
    // Waits until every result asked for is made.
    virtual void Finish() = 0;
    // Drops what nobody took: work not started is taken off the thread's
    // list, work started is waited for and thrown away.
    virtual void Drop() = 0;
};
void FinishAll();
void DropAll();

// Results by key, each key holding a queue of results asked for in order.
template <typename Key, typename Value> class Table final : public TableBase {
public:
    template <typename Make> void Ask(const Key& key, Make make) {
        std::packaged_task<Value()> task(std::move(make));
        std::future<Value> future = task.get_future();
        const std::uint64_t id =
            Queue(std::packaged_task<void()>([t = std::move(task)]() mutable { t(); }), true);
        PutInLine(id);
        pending_[key].push_back(Pending{id, std::move(future)});
    }

    // Inside an Order, what waits for the key goes in line there.
    void PutFirst(const Key& key) {
        auto it = pending_.find(key);
        if (it == pending_.end()) return;
        for (const Pending& p : it->second)
            if (p.id != 0) PutInLine(p.id);
    }

    // A result made another way, offered to the next Take of the key.
    void Offer(const Key& key, Value value) {
        std::promise<Value> made;
        made.set_value(std::move(value));
        pending_[key].push_back(Pending{0, made.get_future()});
    }

    int Count(const Key& key) const {
        auto it = pending_.find(key);
        return it == pending_.end() ? 0 : static_cast<int>(it->second.size());
    }

    // The oldest result of the key: ready, or waited for while the thread
    // makes it. nullopt when none was asked for, or when the thread has not
    // started on it yet: the caller then makes it itself rather than waiting
    // behind what comes before.
    std::optional<Value> Take(const Key& key) {
        auto it = pending_.find(key);
        if (it == pending_.end()) return std::nullopt;
        Pending pending = std::move(it->second.front());
        it->second.pop_front();
        if (it->second.empty()) pending_.erase(it);
        if (pending.future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            if (Cancel(pending.id)) return std::nullopt;
            NoteWait();
        }
        ++taken_;
        return pending.future.get();
    }

    // Lets go of the newest results of the key until `keep` are left.
    void Trim(const Key& key, int keep) {
        auto it = pending_.find(key);
        if (it == pending_.end()) return;
        while (static_cast<int>(it->second.size()) > std::max(keep, 0)) {
            Pending& p = it->second.back();
            if (p.id != 0 && !Cancel(p.id)) {
                NoteWait();
                p.future.wait();
            }
            it->second.pop_back();
        }
        if (it->second.empty()) pending_.erase(it);
    }

    int Taken() const { return taken_; }

    void Finish() override {
        for (auto& [key, queue] : pending_)
            for (Pending& p : queue)
                p.future.wait();
    }

    void Drop() override {
        for (auto& [key, queue] : pending_)
            for (Pending& p : queue)
                if (p.id != 0 && !Cancel(p.id)) {
                    NoteWait();
                    p.future.wait();
                }
        pending_.clear();
    }

private:
    struct Pending {
        std::uint64_t id; // 0: made already
        std::future<Value> future;
    };
    std::map<Key, std::deque<Pending>> pending_;
    int taken_ = 0;
};

} // namespace preparation
