// Holding an audio worker back at the point where it takes its next command,
// so that tests can pile up pending commands deterministically.
#pragma once

#include "engine/sound/audio_ring.h"

#include <condition_variable>
#include <memory>
#include <mutex>

class WorkerGate {
public:
    // Installs the gate on the ring; `prime` posts one command so that the
    // worker, idle until then, runs it and then stops at the gate.
    template <class Prime> void Close(AudioCommandRing& ring, Prime prime) {
        {
            std::lock_guard<std::mutex> guard(m_state->lock);
            m_state->entered = false;
            m_state->open = false;
        }
        auto state = m_state;
        // The worker may reach the gate before the primer is posted: it only
        // stops there once it has taken the primer.
        const long primerTaken = ring.GetTakenCount() + 1;
        AudioCommandRing* r = &ring;
        ring.SetWorkerGate([state, r, primerTaken] {
            if (r->GetTakenCount() < primerTaken) return;
            std::unique_lock<std::mutex> lock(state->lock);
            state->entered = true;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->open; });
        });
        prime();
        std::unique_lock<std::mutex> lock(m_state->lock);
        m_state->changed.wait(lock, [this] { return m_state->entered; });
    }
    // Removes the gate and lets the worker go on.
    void Open(AudioCommandRing& ring) {
        ring.SetWorkerGate(nullptr);
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->open = true;
        m_state->changed.notify_all();
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        bool entered = false;
        bool open = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
