#include "engine/sound/audio_ring.h"

#include <cstring>

bool MakeCommandWithName(AudioCommand* command, int nCommand, void* pTarget, const char* name) {
    *command = MakeCommand(nCommand, pTarget);
    if (!name) return false;
    const size_t length = strnlen(name, AUDIO_NAME_MAX + 1);
    if (length > AUDIO_NAME_MAX) return false;
    std::memcpy(command->arg, name, length);
    return true;
}

bool MakeCommandWithNames(AudioCommand* command, int nCommand, void* pTarget, const char* first,
                          const char* second) {
    *command = MakeCommand(nCommand, pTarget);
    if (!first || !second) return false;
    const size_t a = strnlen(first, AUDIO_PAIR_NAME_MAX + 1);
    const size_t b = strnlen(second, AUDIO_PAIR_NAME_MAX + 1);
    if (a > AUDIO_PAIR_NAME_MAX || b > AUDIO_PAIR_NAME_MAX) return false;
    std::memcpy(command->arg, first, a);
    std::memcpy(command->arg + 128, second, b);
    return true;
}

AudioCommand MakeCommand(int nCommand, void* pTarget) {
    AudioCommand command;
    std::memset(&command, 0, sizeof command);
    command.bInUse = 1;
    command.nCommand = nCommand;
    command.pTarget = pTarget;
    return command;
}

AudioCommand MakeCommandWithInt(int nCommand, void* pTarget, int value) {
    AudioCommand command = MakeCommand(nCommand, pTarget);
    std::memcpy(command.arg, &value, sizeof value);
    return command;
}

AudioCommand MakeCommandWithFloat(int nCommand, void* pTarget, float value) {
    AudioCommand command = MakeCommand(nCommand, pTarget);
    std::memcpy(command.arg, &value, sizeof value);
    return command;
}

int CommandInt(const AudioCommand& command) {
    int value;
    std::memcpy(&value, command.arg, sizeof value);
    return value;
}

float CommandFloat(const AudioCommand& command) {
    float value;
    std::memcpy(&value, command.arg, sizeof value);
    return value;
}

AudioCommandRing::AudioCommandRing(int quitCommand, Hooks hooks)
    : m_quitCommand(quitCommand), m_hooks(hooks) {}

AudioCommandRing::~AudioCommandRing() {
    // A program that never ran its shut-down still ends its worker cleanly.
    Stop();
}

void AudioCommandRing::Start() {
    if (m_bStarted) return;
    std::mutex startLock;
    std::condition_variable started;
    bool ready = false;
    m_worker = std::thread(&AudioCommandRing::WorkerThread, this, &startLock, &started, &ready);
    m_bStarted = true;
    std::unique_lock<std::mutex> lock(startLock);
    started.wait(lock, [&] { return ready; });
}

void AudioCommandRing::Stop() {
    if (!m_bStarted) return;
    AudioCommand quit;
    MakeCommandWithName(&quit, m_quitCommand, nullptr, "");
    Post(quit);
    m_worker.join();
    m_bStarted = false;
}

bool AudioCommandRing::IsStarted() {
    return m_bStarted;
}

void AudioCommandRing::Post(const AudioCommand& command) {
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_bAccepting) return;
    // The slot still holds an older command: wait for the worker to take it.
    m_slotTaken.wait(lock, [this] { return !m_pending[m_nWrite] || !m_bAccepting; });
    if (!m_bAccepting) return;
    m_slots[m_nWrite] = command;
    m_pending[m_nWrite] = true;
    ++m_nPending;
    m_nWrite = (m_nWrite + 1) % AUDIO_RING_SLOTS;
    m_commandPosted.notify_one();
}

void AudioCommandRing::Wait() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_drained.wait(lock, [this] { return m_nPending == 0 || !m_bAccepting; });
}

int AudioCommandRing::GetWritePosition() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nWrite;
}

long AudioCommandRing::GetTakenCount() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nTaken;
}

void AudioCommandRing::SetWorkerGate(std::function<void()> gate) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_gate = std::move(gate);
}

void AudioCommandRing::WorkerThread(std::mutex* startLock, std::condition_variable* started, bool* ready) {
    // (There is no COM here to initialise for the thread.)
    if (m_hooks.pfnSetUp) m_hooks.pfnSetUp();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::memset(m_slots, 0, sizeof m_slots);
        for (bool& p : m_pending)
            p = false;
        m_nWrite = m_nRead = m_nPending = 0;
        // Objects made while the part was not running stay listed, so that
        // their release (or the quit) still finds them.
        m_bAccepting = true;
    }
    {
        std::lock_guard<std::mutex> guard(*startLock);
        *ready = true;
        started->notify_one();
    }

    bool stop = false;
    while (!stop) {
        std::function<void()> gate;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            gate = m_gate;
        }
        if (gate) gate();

        std::unique_lock<std::mutex> lock(m_lock);
        m_commandPosted.wait(lock, [this] { return m_pending[m_nRead]; });
        AudioCommand command = m_slots[m_nRead];
        m_slots[m_nRead].bInUse = 0;
        m_pending[m_nRead] = false;
        --m_nPending;
        ++m_nTaken;
        m_nRead = (m_nRead + 1) % AUDIO_RING_SLOTS;
        m_slotTaken.notify_all();

        if (command.bInUse) {
            if (command.nCommand == m_quitCommand) {
                stop = true;
                // Nothing posted after quit would ever run.
                m_bAccepting = false;
            } else if (m_hooks.pfnRun) {
                m_hooks.pfnRun(command);
            }
        }
        if (m_nPending == 0 || stop) m_drained.notify_all();
    }

    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_objects.ReleaseAll();
        m_slotTaken.notify_all();
    }
    if (m_hooks.pfnTearDown) m_hooks.pfnTearDown();
}
