// The object manager: numbered groups of counted handles that own every live
// game object. The group number says what an object is, fixes the update and
// draw order and decides which objects test which for collisions.
#pragma once

#include "game/framework/handle.h"
#include "game/framework/obj.h"

#include <list>
#include <vector>

enum ObjGroup : int {
    GROUP_UNUSED = 0, // nothing is ever added
    GROUP_ITEM = 1,   // medals; tested by the player
    GROUP_ENEMY = 2,  // enemies, bosses and their forms, bullets and lasers; tested by shots and the player
    GROUP_ENEMY_BULLET = 3, // bullets of the bullet factory; tested by the player
    GROUP_PLAYER_SHOT = 4,  // tests group 2
    GROUP_PLAYER = 5,       // tests groups 1, 3 and 2
    GROUP_EFFECT = 6,       // effects, interface objects and invisible controllers
    NUM_GROUPS = 7,
};

// A group: a list, so that appending during a walk never disturbs the walk and
// the sweep removes entries without moving the others.
using CObjList = std::list<CHandle<CObj>>;

class CObjManager {
public:
    explicit CObjManager(int groups);
    // Kills and sweeps every object, then frees the groups.
    ~CObjManager();
    CObjManager(const CObjManager&) = delete;
    CObjManager& operator=(const CObjManager&) = delete;

    int GetGroupCount() const;
    // An index outside the groups raises std::out_of_range ("invalid vector<T> subscript").
    CObjList& GetGroup(int i);

    // Hands a new object to the manager, appended to the group (or in front
    // of it). An object already in a group stays where it is; a group index
    // outside the groups deletes an object that is in no group.
    void AddObject(CObj* object, int group);
    void AddObjectFront(CObj* object, int group);

    // Puts an object the caller holds by a handle into a group, sharing the
    // caller's reference count; never deletes anything. Nothing happens for a
    // bad group, an empty handle or an object that is already in a group.
    template <class T> void AddHandle(const CHandle<T>& handle, int group) {
        if (!IsGroup(group)) return;
        CObj* object = handle.Get();
        if (!object || object->nGroup != -1) return;
        groups_[group].push_back(CHandle<CObj>(handle));
        object->nGroup = group;
    }

    // Kill on every object of the group (alive or not); a bad index does nothing.
    void KillGroup(int group);
    void KillAll();
    // Drops every entry whose object is no longer valid; the last handle deletes the object.
    void Sweep();
    // Update (or Draw) on every valid object of the group, in list order;
    // objects appended during the walk are reached too. A bad index does nothing.
    void UpdateGroup(int group);
    void DrawGroup(int group);
    void UpdateAll();
    void DrawAll();

    // The group-wide erase request behind App::EraseGroup: Erase on every
    // valid game object of the group, in list order, objects appended
    // meanwhile included. A bad index raises std::out_of_range.
    void EraseGroup(int group);

    // A counted handle to the group entry of the object at that address, or an
    // empty handle when no group holds it.
    CHandle<CObj> FindHandle(const CObj* object) const;

    // Debugging text to the debugger output.
    void DumpGroup(int group);
    void DumpAll();

private:
    bool IsGroup(int group) const { return group >= 0 && group < static_cast<int>(groups_.size()); }
    void Add(CObj* object, int group, bool front);
    // The group's dump text, added to `out`.
    void AppendGroupDump(int group, std::string& out) const;

    std::vector<CObjList> groups_;
};
