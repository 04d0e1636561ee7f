#include "launcher/web/single_shot_timer.h"

#include "uilib/ui_backend.h"

#include <condition_variable>
#include <mutex>

struct CSingleShotTimer::State {
    std::mutex lock;
    std::condition_variable wake;
    bool cancelled = false; // written under lock; read on the UI thread
};

CSingleShotTimer::~CSingleShotTimer() {
    Stop();
}

void CSingleShotTimer::Start(std::chrono::milliseconds delay, std::function<void()> fire) {
    Stop();
    auto state = std::make_shared<State>();
    m_state = state;
    m_thread = std::thread([state, delay, fire = std::move(fire)]() mutable {
        {
            std::unique_lock lock(state->lock);
            if (state->wake.wait_for(lock, delay, [&] { return state->cancelled; })) return;
        }
        UiLib::IUiBackend* backend = UiLib::GetBackend();
        if (!backend) return;
        // The UI thread decides: a Stop before this runs wins.
        backend->Post([state, fire = std::move(fire)] {
            {
                std::lock_guard lock(state->lock);
                if (state->cancelled) return;
                state->cancelled = true; // fired: once only
            }
            fire();
        });
    });
}

void CSingleShotTimer::Stop() {
    if (!m_state) return;
    {
        std::lock_guard lock(m_state->lock);
        m_state->cancelled = true;
    }
    m_state->wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
    m_state.reset();
}

bool CSingleShotTimer::IsRunning() const {
    if (!m_state) return false;
    std::lock_guard lock(m_state->lock);
    return !m_state->cancelled;
}
