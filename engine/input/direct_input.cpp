#include "engine/input/direct_input.h"

#include "engine/core/log.h"
#include "engine/input/input.h"
#include "win32/msgbox.h"
#include "win32/window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace {

// The keyboard as a device: SDL's key events (from the window system or
// pushed by a program) kept in a key table and a change buffer until the
// engine reads them. The events may arrive on any thread that pumps or
// pushes them.
struct KeyboardDevice {
    std::mutex lock;
    BYTE down[KEYBOARD_KEYS] = {};
    std::deque<KeyboardEvent> buffer; // at most KEYBOARD_BUFFER_SIZE; later changes are lost
    DWORD sequence = 0;
};

struct Joystick {
    SDL_Joystick* device = nullptr;
    SDL_JoystickGUID guid{};
    JoystickState state{};
    bool bPolling = false;
    bool bForceFeedback = false;
    int nCenterX = 0, nCenterY = 0;
    int nRangeX = 1, nRangeY = 1;
};

struct DirectInputState {
    bool bObject = false;   // the events subsystem is held
    bool bJoystick = false; // the joystick subsystem is held
    bool bKeyboard = false;
    BYTE keys[KEYBOARD_KEYS] = {};
    std::vector<KeyboardEvent> events; // the last read, KEYBOARD_BUFFER_SIZE reserved
    int nEvents = 0;
    Joystick joysticks[MAX_JOYSTICKS];
    int nJoysticks = 0;
};

DirectInputState g_di;
KeyboardDevice g_keyboard;

constexpr Uint32 kObjectSystems = SDL_INIT_EVENTS;
constexpr Uint32 kJoystickSystems = SDL_INIT_JOYSTICK;

int SDLCALL WatchKeys(void*, SDL_Event* e) {
    if (e->type == SDL_WINDOWEVENT && e->window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        // A foreground device: what was held is released with the focus.
        std::lock_guard<std::mutex> lock(g_keyboard.lock);
        std::memset(g_keyboard.down, 0, sizeof g_keyboard.down);
        return 1;
    }
    if (e->type != SDL_KEYDOWN && e->type != SDL_KEYUP) return 1;
    if (e->key.repeat) return 1; // a change of state, not the typematic repeat
    int vk = Win32VirtualKeyFromSdl(e->key.keysym.sym);
    if (vk <= 0 || vk >= KEYBOARD_KEYS) return 1;
    BYTE value = e->type == SDL_KEYDOWN ? 0x80 : 0;
    std::lock_guard<std::mutex> lock(g_keyboard.lock);
    g_keyboard.down[vk] = value;
    if (g_keyboard.buffer.size() < KEYBOARD_BUFFER_SIZE)
        g_keyboard.buffer.push_back(
            KeyboardEvent{static_cast<DWORD>(vk), value, e->key.timestamp, g_keyboard.sequence++});
    return 1;
}

// The point of view of a hat in hundredths of degrees clockwise from north,
// or centred (0xFFFFFFFF).
DWORD HatToPov(Uint8 hat) {
    switch (hat) {
    case SDL_HAT_UP:
        return 0;
    case SDL_HAT_RIGHTUP:
        return 4500;
    case SDL_HAT_RIGHT:
        return 9000;
    case SDL_HAT_RIGHTDOWN:
        return 13500;
    case SDL_HAT_DOWN:
        return 18000;
    case SDL_HAT_LEFTDOWN:
        return 22500;
    case SDL_HAT_LEFT:
        return 27000;
    case SDL_HAT_LEFTUP:
        return 31500;
    default:
        return 0xFFFFFFFFu;
    }
}

// The device's state in the data format, as the device reports it.
void ReadRaw(SDL_Joystick* j, JoystickState* s) {
    *s = JoystickState{};
    LONG* axes[8] = {&s->lX, &s->lY, &s->lZ, &s->lRx, &s->lRy, &s->lRz, &s->rglSlider[0], &s->rglSlider[1]};
    int nAxes = std::min(SDL_JoystickNumAxes(j), 8);
    for (int i = 0; i < nAxes; ++i)
        *axes[i] = SDL_JoystickGetAxis(j, i);
    int nHats = std::min(SDL_JoystickNumHats(j), 4);
    for (int i = 0; i < 4; ++i)
        s->rgdwPOV[i] = i < nHats ? HatToPov(SDL_JoystickGetHat(j, i)) : 0xFFFFFFFFu;
    int nButtons = std::min(SDL_JoystickNumButtons(j), 16);
    for (int i = 0; i < nButtons; ++i)
        s->rgbButtons[i] = SDL_JoystickGetButton(j, i) ? 0x80 : 0;
}

LONG Scale(LONG value, int centre, int halfRange) {
    if (halfRange == 0) return 0;
    return static_cast<LONG>((static_cast<std::int64_t>(value) - centre) * 65535 / halfRange);
}

// Opens joystick `index` of the system as the part's next joystick; false
// (and nothing kept) when it cannot be used.
bool OpenJoystick(int index) {
    SDL_Joystick* j = SDL_JoystickOpen(index);
    if (!j) return false;
    Joystick& joy = g_di.joysticks[g_di.nJoysticks];
    joy = Joystick{};
    joy.device = j;
    joy.guid = SDL_JoystickGetGUID(j);
    const char* name = SDL_JoystickName(j);
    int nAxes = SDL_JoystickNumAxes(j), nButtons = SDL_JoystickNumButtons(j), nHats = SDL_JoystickNumHats(j);
    LogPrintf("    ○%s\n", name ? name : "");
    LogPrintf("        %d軸 %dボタン %dPov\n", std::max(nAxes, 0), std::max(nButtons, 0), std::max(nHats, 0));
    // Every SDL joystick is read by polling; rumble is its force feedback.
    joy.bForceFeedback = SDL_JoystickHasRumble(j) == SDL_TRUE;
    joy.bPolling = true;
    LogPrintf("        ForceFeedback   [%s]\n", joy.bForceFeedback ? "ON" : "OFF");
    LogPrintf("        Polling         [%s]\n", joy.bPolling ? "ON" : "OFF");
    if (nAxes < 0) {
        LogPrintf("軸データ取得に失敗\n");
        SDL_JoystickClose(j);
        joy = Joystick{};
        return false;
    }
    // SDL reports every axis over the same range.
    constexpr int kMin = SDL_JOYSTICK_AXIS_MIN, kMax = SDL_JOYSTICK_AXIS_MAX;
    for (int i = 0; i < std::min(nAxes, 8); ++i)
        LogPrintf("        ( %d ～ %d )\n", kMin, kMax);
    joy.nCenterX = joy.nCenterY = (kMin + kMax) / 2;
    joy.nRangeX = joy.nRangeY = kMax - joy.nCenterX;
    ++g_di.nJoysticks;
    return true;
}

// A joystick that stopped answering is looked for again among the attached
// devices (it may have been plugged back in).
bool Reacquire(Joystick& joy) {
    if (joy.device) SDL_JoystickClose(joy.device);
    joy.device = nullptr;
    int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i) {
        SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(i);
        if (std::memcmp(&guid, &joy.guid, sizeof guid) != 0) continue;
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        bool taken = false;
        for (int k = 0; k < g_di.nJoysticks; ++k) {
            SDL_Joystick* other = g_di.joysticks[k].device;
            if (other && SDL_JoystickInstanceID(other) == id) taken = true;
        }
        if (taken) continue;
        joy.device = SDL_JoystickOpen(i);
        return joy.device != nullptr;
    }
    return false;
}

void ReleaseJoysticks() {
    for (int i = 0; i < g_di.nJoysticks; ++i) {
        if (g_di.joysticks[i].device) SDL_JoystickClose(g_di.joysticks[i].device);
        g_di.joysticks[i] = Joystick{};
    }
    g_di.nJoysticks = 0;
}

} // namespace

int InitDirectInput(HINSTANCE) {
    LogPrintf("\n============================================== Initialize DirectInput\n");
    ReleaseJoysticks();
    g_di = DirectInputState{};
    if (SDL_InitSubSystem(kObjectSystems) != 0) {
        LogPrintf("  エラー : DirectInputオブジェクトの生成に失敗\n");
        LogPrintf("    [ DirectX8.1以降をインストールしてください。 ]\n");
        ShowMessageBox(MB_ICONERROR, "Error", "%s",
                       SjisText("DirectX8.1が正しくインストールされていない可能性があります"));
        return 0;
    }
    g_di.bObject = true;
    LogPrintf("  ■ Create DirectInput Object\n");
    if (SDL_InitSubSystem(kJoystickSystems) != 0) {
        LogPrintf("  エラー : DirectInputオブジェクトの初期化に失敗\n");
        return 0;
    }
    g_di.bJoystick = true;
    LogPrintf("  ■ Initialize DirectInput Object\n");
    InitKeyboard();
    InitJoysticks();
    return 1;
}

int InitKeyboard() {
    LogPrintf("  ■ Initialize Keyboard Device\n");
    // Key events come from the window system: without it there is no keyboard.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        LogPrintf("      エラー : キーボードデバイスの生成に失敗\n");
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(g_keyboard.lock);
        std::memset(g_keyboard.down, 0, sizeof g_keyboard.down);
        g_keyboard.buffer.clear();
        g_keyboard.sequence = 0;
    }
    g_di.events.assign(KEYBOARD_BUFFER_SIZE, KeyboardEvent{});
    g_di.nEvents = 0;
    LogPrintf("      %dキー\n", KEYBOARD_KEYS);
    SDL_AddEventWatch(WatchKeys, nullptr);
    g_di.bKeyboard = true;
    return 1;
}

int InitJoysticks() {
    int attached = SDL_NumJoysticks();
    int max = std::clamp(attached, 0, MAX_JOYSTICKS);
    LogPrintf("  ■ 使用可能な最大ジョイスティック数 [%d]\n", max);
    if (attached < 0) {
        ReleaseJoysticks();
        LogPrintf("  エラー : ジョイスティックデバイスの列挙に失敗\n");
        return 0;
    }
    for (int i = 0; i < attached && g_di.nJoysticks < max; ++i)
        OpenJoystick(i);
    return 1;
}

void UpdateJoysticks() {
    if (g_di.nJoysticks == 0) return;
    SDL_JoystickUpdate(); // every joystick here needs polling
    for (int i = 0; i < g_di.nJoysticks; ++i) {
        Joystick& joy = g_di.joysticks[i];
        if (!joy.device || !SDL_JoystickGetAttached(joy.device)) {
            // Only this joystick's state is lost; the others still read.
            joy.state = JoystickState{};
            for (DWORD& pov : joy.state.rgdwPOV)
                pov = static_cast<DWORD>(-1);
            if (!Reacquire(joy)) continue;
            SDL_JoystickUpdate();
        }
        JoystickState& s = joy.state;
        ReadRaw(joy.device, &s);
        s.lX = Scale(s.lX, joy.nCenterX, joy.nRangeX);
        s.lY = Scale(s.lY, joy.nCenterY, joy.nRangeY);
        for (DWORD& pov : s.rgdwPOV)
            pov = (pov & 0xFFFF) == 0xFFFF ? static_cast<DWORD>(-1) : pov / 100;
        for (int b = 0; b < 8; ++b)
            s.rgbButtons[b] = (s.rgbButtons[b] & 0x80) ? 1 : 0;
    }
}

void UpdateKeyboardState() {
    if (!g_di.bKeyboard) return;
    std::lock_guard<std::mutex> lock(g_keyboard.lock);
    for (int i = 0; i < KEYBOARD_KEYS; ++i)
        g_di.keys[i] = (g_keyboard.down[i] & 0x80) ? 1 : 0;
}

void ReadKeyboardBuffer() {
    if (!g_di.bKeyboard) return;
    std::lock_guard<std::mutex> lock(g_keyboard.lock);
    g_di.nEvents = 0;
    while (!g_keyboard.buffer.empty() && g_di.nEvents < KEYBOARD_BUFFER_SIZE) {
        g_di.events[static_cast<std::size_t>(g_di.nEvents++)] = g_keyboard.buffer.front();
        g_keyboard.buffer.pop_front();
    }
}

void ReleaseDirectInput() {
    LogPrintf("\n============================================== Destroy DirectInput\n");
    for (int i = 0; i < g_di.nJoysticks; ++i)
        LogPrintf("  ■ Release Joystick Device [%d]\n", i);
    ReleaseJoysticks();
    if (g_di.bKeyboard) {
        SDL_DelEventWatch(WatchKeys, nullptr);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        LogPrintf("  ■ Release Keyboard Device\n");
    }
    if (g_di.bJoystick) SDL_QuitSubSystem(kJoystickSystems);
    if (g_di.bObject) {
        SDL_QuitSubSystem(kObjectSystems);
        LogPrintf("  ■ Release DirectInput Object\n");
    }
    g_di = DirectInputState{};
}

const BYTE* GetKeyTable() {
    return g_di.keys;
}

int GetKeyboardEvents(const KeyboardEvent** events) {
    if (events) *events = g_di.events.data();
    return g_di.nEvents;
}

int GetJoystickCount() {
    return g_di.nJoysticks;
}

const JoystickState* GetJoystickState(int index) {
    if (index < 0 || index >= g_di.nJoysticks) return nullptr;
    return &g_di.joysticks[index].state;
}
