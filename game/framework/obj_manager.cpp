#include "game/framework/obj_manager.h"

#include "game/framework/game_obj.h"
#include "game/framework/game_world.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {
// "  ☆ Dumping CObjManager::group %d\r\n" (CP932)
constexpr char kDumpGroupHeader[] = "  \x81\x99 Dumping CObjManager::group %d\r\n";
// "    → no.%3d %s\r\n" (CP932)
constexpr char kDumpEntry[] = "    \x81\xa8 no.%3d %s\r\n";
// "☆ Dumping all CObj\r\n" (CP932)
constexpr char kDumpAllHeader[] = "\x81\x99 Dumping all CObj\r\n";
} // namespace

CObjManager::CObjManager(int groups) {
    if (groups > 0) groups_.resize(static_cast<std::size_t>(groups));
}

CObjManager::~CObjManager() {
    KillAll();
    Sweep();
}

int CObjManager::GetGroupCount() const {
    return static_cast<int>(groups_.size());
}

CObjList& CObjManager::GetGroup(int i) {
    if (!IsGroup(i)) throw std::out_of_range("invalid vector<T> subscript");
    return groups_[static_cast<std::size_t>(i)];
}

void CObjManager::Add(CObj* object, int group, bool front) {
    if (!object) return;
    // An object that already belongs to a group is owned by that group's
    // entry: it is never deleted here, whatever the index.
    if (object->nGroup != -1) return;
    // The temporary handle is the object's first owner: dropping it without
    // a group entry deletes the object.
    CHandle<CObj> handle(object, true);
    if (!IsGroup(group)) return;
    CObjList& list = groups_[static_cast<std::size_t>(group)];
    if (front)
        list.push_front(handle);
    else
        list.push_back(handle);
    object->nGroup = group;
}

void CObjManager::AddObject(CObj* object, int group) {
    Add(object, group, false);
}

void CObjManager::AddObjectFront(CObj* object, int group) {
    Add(object, group, true);
}

// Every walk compares against the list's end at each step, so entries
// appended meanwhile are reached; nothing is removed outside Sweep.
void CObjManager::KillGroup(int group) {
    if (!IsGroup(group)) return;
    CObjList& list = groups_[static_cast<std::size_t>(group)];
    for (auto it = list.begin(); it != list.end(); ++it)
        if (CObj* object = it->Get()) object->Kill();
}

void CObjManager::KillAll() {
    for (int g = 0; g < GetGroupCount(); ++g)
        KillGroup(g);
}

void CObjManager::Sweep() {
    for (CObjList& list : groups_) {
        for (auto it = list.begin(); it != list.end();) {
            CObj* object = it->Get();
            if (object && object->bValid) {
                ++it;
                continue;
            }
            // Take the reference out of the list before letting it go, so a
            // destructor that touches the groups never sees a half-removed entry.
            CHandle<CObj> last(*it);
            it = list.erase(it);
            last.Release();
        }
    }
}

void CObjManager::UpdateGroup(int group) {
    if (!IsGroup(group)) return;
    CObjList& list = groups_[static_cast<std::size_t>(group)];
    for (auto it = list.begin(); it != list.end(); ++it) {
        CObj* object = it->Get();
        if (object && object->bValid) object->Update();
    }
}

void CObjManager::DrawGroup(int group) {
    if (!IsGroup(group)) return;
    CObjList& list = groups_[static_cast<std::size_t>(group)];
    for (auto it = list.begin(); it != list.end(); ++it) {
        CObj* object = it->Get();
        if (object && object->bValid) object->Draw();
    }
}

void CObjManager::UpdateAll() {
    for (int g = 0; g < GetGroupCount(); ++g)
        UpdateGroup(g);
}

void CObjManager::DrawAll() {
    for (int g = 0; g < GetGroupCount(); ++g)
        DrawGroup(g);
}

void CObjManager::EraseGroup(int group) {
    CObjList& list = GetGroup(group);
    for (auto it = list.begin(); it != list.end(); ++it) {
        CObj* object = it->Get();
        if (!object || !object->bValid) continue;
        if (auto* gameObj = dynamic_cast<CGameObj*>(object)) gameObj->Erase();
    }
}

CHandle<CObj> CObjManager::FindHandle(const CObj* object) const {
    if (object) {
        for (const CObjList& list : groups_)
            for (const CHandle<CObj>& entry : list)
                if (entry.Get() == object) return entry;
    }
    return CHandle<CObj>();
}

// A dump goes out in one piece: the debugger output may be an unbuffered
// stream, where each piece costs a write of its own.
void CObjManager::DumpGroup(int group) {
    std::string text;
    AppendGroupDump(group, text);
    OutputDebugText(text);
}

void CObjManager::DumpAll() {
    std::string text = kDumpAllHeader;
    for (int g = 0; g < GetGroupCount(); ++g)
        AppendGroupDump(g, text);
    OutputDebugText(text);
}

void CObjManager::AppendGroupDump(int group, std::string& out) const {
    char line[160];
    std::snprintf(line, sizeof line, kDumpGroupHeader, group);
    out += line;
    if (!IsGroup(group)) return;
    const CObjList& list = groups_[static_cast<std::size_t>(group)];
    int number = 0;
    for (auto it = list.begin(); it != list.end(); ++it, ++number) {
        const CObj* object = it->Get();
        if (!object) continue;
        const std::string text = object->Dump();
        const std::size_t at = out.size();
        out.resize(at +
                   static_cast<std::size_t>(std::snprintf(nullptr, 0, kDumpEntry, number, text.c_str())) + 1);
        std::snprintf(out.data() + at, out.size() - at, kDumpEntry, number, text.c_str());
        out.pop_back();
    }
}
