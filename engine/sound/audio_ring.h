// The command ring and worker thread that each audio part (sounds, music
// streams, DirectMusic) owns: the game thread posts fixed-size commands and
// returns at once; the part's worker takes them in posting order and runs each
// one under the part's lock.
#pragma once

#include "engine/core/object.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// One posted command.
struct AudioCommand {
    std::int32_t bInUse;   // 1 in every posted command
    std::int32_t nCommand; // the part's command number
    void* pTarget;         // the object the command acts on; null for quit
    char arg[256];         // a name, two names (at 0 and 128) or one 32-bit value
};

// Builders of the argument area; each starts from a zero-filled record. A name
// that does not fit its field is refused (false) instead of being cut.
bool MakeCommandWithName(AudioCommand* command, int nCommand, void* pTarget, const char* name);
bool MakeCommandWithNames(AudioCommand* command, int nCommand, void* pTarget, const char* first,
                          const char* second);
AudioCommand MakeCommand(int nCommand, void* pTarget);
AudioCommand MakeCommandWithInt(int nCommand, void* pTarget, int value);
AudioCommand MakeCommandWithFloat(int nCommand, void* pTarget, float value);
int CommandInt(const AudioCommand& command);
float CommandFloat(const AudioCommand& command);

constexpr int AUDIO_RING_SLOTS = 64;
constexpr int AUDIO_NAME_MAX = 255;      // one name
constexpr int AUDIO_PAIR_NAME_MAX = 127; // each of two names

class AudioCommandRing {
public:
    struct Hooks {
        // On the worker, before posts are accepted (device set-up).
        void (*pfnSetUp)() = nullptr;
        // On the worker, lock held: runs one command that is not quit.
        void (*pfnRun)(const AudioCommand& command) = nullptr;
        // On the worker after the live objects are released (device release).
        void (*pfnTearDown)() = nullptr;
    };

    AudioCommandRing(int quitCommand, Hooks hooks);
    ~AudioCommandRing();
    AudioCommandRing(const AudioCommandRing&) = delete;
    AudioCommandRing& operator=(const AudioCommandRing&) = delete;

    // Starts the worker and returns once it accepts posts. Does nothing when
    // the worker is already running.
    void Start();
    // Posts quit and joins the worker. Does nothing when it is not running.
    void Stop();
    bool IsStarted();

    // Copies the command into the next slot. Ignored while the worker is not
    // running. When that slot still holds a command the worker has not taken,
    // waits (lock released) until it does: a pending command is never lost.
    void Post(const AudioCommand& command);
    // Returns once every command posted before the call has run; at once when
    // nothing is pending or the worker is not running.
    void Wait();

    // The part's lock. It lives as long as the program, so queries and links
    // made while the part is not running are safe.
    std::mutex& Lock() { return m_lock; }
    // The part's family list of live objects; linked and unlinked under Lock().
    CZelkObjectList& Objects() { return m_objects; }

    // Where the next post goes (0 .. 63).
    int GetWritePosition();
    // How many commands the worker has taken since the program started.
    long GetTakenCount();
    // Scaffolding for tests: called on the worker, outside the lock, before it
    // takes each command, so a test can hold the worker back while it posts.
    void SetWorkerGate(std::function<void()> gate);

private:
    void WorkerThread(std::mutex* startLock, std::condition_variable* started, bool* ready);

    const int m_quitCommand;
    const Hooks m_hooks;

    std::mutex m_lock;
    std::condition_variable m_commandPosted; // the worker waits for the oldest slot
    std::condition_variable m_slotTaken;     // a poster waits for its slot to free
    std::condition_variable m_drained;       // Wait

    AudioCommand m_slots[AUDIO_RING_SLOTS]{};
    bool m_pending[AUDIO_RING_SLOTS]{}; // the slot holds a command not yet taken
    int m_nWrite = 0;
    int m_nRead = 0; // the oldest pending slot: commands run in posting order, across the wrap too
    int m_nPending = 0;
    long m_nTaken = 0;
    bool m_bAccepting = false;

    std::thread m_worker;
    bool m_bStarted = false; // the worker thread exists (game thread only)
    std::function<void()> m_gate;

    CZelkObjectList m_objects;
};
