#include "engine/model/model_frame.h"

#include "d3dx8/d3dx8math.h"

#include <cstring>

namespace {

// The last key whose time is not after `time`; the first key for earlier
// times. A plain binary search, safe for single keys and repeated times.
template <class Key> const Key* FindKey(const Key* keys, int count, int time) {
    if (!keys || count <= 0) return nullptr;
    if (time <= keys[0].time) return &keys[0];
    int lo = 0, hi = count - 1; // keys[lo].time <= time
    while (lo < hi) {
        int mid = lo + (hi - lo + 1) / 2;
        if (keys[mid].time <= time)
            lo = mid;
        else
            hi = mid - 1;
    }
    return &keys[lo];
}

// The pair of keys around a time and the fraction between them; `next` is
// null when one key is used unchanged (before the first, at or after the last).
template <class Key>
const Key* Bracket(CModelAnimation* self, const Key* (CModelAnimation::*find)(const Key*, int, int),
                   const std::vector<Key>& keys, float time, const Key** next, float* f) {
    *next = nullptr;
    *f = 0.0f;
    int count = static_cast<int>(keys.size());
    if (count == 0) return nullptr;
    int ti = static_cast<int>(time);
    if (ti <= keys.front().time) return &keys.front();
    if (ti >= keys.back().time) return &keys.back();
    const Key* k = (self->*find)(keys.data(), count, ti);
    const Key* n = k + 1;
    *next = n;
    *f = (time - static_cast<float>(k->time)) / static_cast<float>(n->time - k->time);
    return k;
}

} // namespace

CModelFrame::CModelFrame() {
    matTransform.SetIdentity();
    matCombined.SetIdentity();
    matLocal.SetIdentity();
}

CModelFrame::~CModelFrame() = default;

const char* CModelFrame::GetName() {
    return szName;
}

CMatrix* CModelFrame::GetCombinedMatrix() {
    return &matCombined;
}

void CModelFrame::SetName(const char* name) {
    std::memset(szName, 0, sizeof szName);
    if (name) std::strncpy(szName, name, sizeof szName - 1);
}

int CModelFrame::IsNamed(const char* name) {
    return name && std::strcmp(szName, name) == 0 ? 1 : 0;
}

void CModelFrame::SetAnimation(CModelAnimation* animation) {
    pAnimation = animation;
}

const ModelMatrixKey* CModelAnimation::FindMatrixKey(const ModelMatrixKey* keys, int count, int time) {
    return FindKey(keys, count, time);
}
const ModelVectorKey* CModelAnimation::FindPositionKey(const ModelVectorKey* keys, int count, int time) {
    return FindKey(keys, count, time);
}
const ModelRotationKey* CModelAnimation::FindRotationKey(const ModelRotationKey* keys, int count, int time) {
    return FindKey(keys, count, time);
}
const ModelVectorKey* CModelAnimation::FindScaleKey(const ModelVectorKey* keys, int count, int time) {
    return FindKey(keys, count, time);
}

void CModelAnimation::SetRotationKeys(std::vector<ModelRotationKey> keys) {
    rotKeys = std::move(keys);
    nRotKeys = static_cast<int>(rotKeys.size());
}
void CModelAnimation::SetScaleKeys(std::vector<ModelVectorKey> keys) {
    scaleKeys = std::move(keys);
    nScaleKeys = static_cast<int>(scaleKeys.size());
}
void CModelAnimation::SetPositionKeys(std::vector<ModelVectorKey> keys) {
    posKeys = std::move(keys);
    nPosKeys = static_cast<int>(posKeys.size());
}
void CModelAnimation::SetMatrixKeys(std::vector<ModelMatrixKey> keys) {
    matKeys = std::move(keys);
    nMatKeys = static_cast<int>(matKeys.size());
}

const CMatrix* CModelAnimation::MatrixAt(float time) {
    static CMatrix m;
    m.SetIdentity();
    if (matKeys.empty()) return &m;
    int ti = static_cast<int>(time);
    // No interpolation: the key in force.
    const ModelMatrixKey* k = FindMatrixKey(matKeys.data(), static_cast<int>(matKeys.size()), ti);
    if (k) m.Copy(k->matrix);
    return &m;
}

const CMatrix* CModelAnimation::ScaleAt(float time) {
    static CMatrix m;
    m.SetIdentity();
    const ModelVectorKey* next;
    float f;
    const ModelVectorKey* k = Bracket(this, &CModelAnimation::FindScaleKey, scaleKeys, time, &next, &f);
    if (!k) return &m;
    if (!next)
        m.SetScaling(k->x, k->y, k->z);
    else
        m.SetScaling(k->x + (next->x - k->x) * f, k->y + (next->y - k->y) * f, k->z + (next->z - k->z) * f);
    return &m;
}

const CMatrix* CModelAnimation::PositionAt(float time) {
    static CMatrix m;
    m.SetIdentity();
    const ModelVectorKey* next;
    float f;
    const ModelVectorKey* k = Bracket(this, &CModelAnimation::FindPositionKey, posKeys, time, &next, &f);
    if (!k) return &m;
    if (!next)
        m.SetTranslation(k->x, k->y, k->z);
    else
        m.SetTranslation(k->x + (next->x - k->x) * f, k->y + (next->y - k->y) * f,
                         k->z + (next->z - k->z) * f);
    return &m;
}

const CMatrix* CModelAnimation::RotationAt(float time) {
    static CMatrix m;
    m.SetIdentity();
    const ModelRotationKey* next;
    float f;
    const ModelRotationKey* k = Bracket(this, &CModelAnimation::FindRotationKey, rotKeys, time, &next, &f);
    if (!k) return &m;
    // The keys turn the other way round from the matrices built here.
    D3DXQUATERNION q(-k->x, -k->y, -k->z, k->w);
    if (next) {
        D3DXQUATERNION b(-next->x, -next->y, -next->z, next->w);
        D3DXQuaternionSlerp(&q, &q, &b, f);
    }
    D3DXMATRIX r;
    D3DXMatrixRotationQuaternion(&r, &q);
    m.SetFromArray(&r.m[0][0]);
    return &m;
}

void ComputeFrameLocal(CModelFrame* frame, float time, CMatrix* out) {
    CModelAnimation* a = frame->pAnimation;
    if (!a) {
        out->Copy(frame->matTransform);
        return;
    }
    if (a->nMatKeys > 0) {
        out->Copy(*a->MatrixAt(time));
        return;
    }
    out->SetIdentity();
    if (a->nScaleKeys > 0) out->Multiply(*a->ScaleAt(time));
    if (a->nRotKeys > 0) out->Multiply(*a->RotationAt(time));
    if (a->nPosKeys > 0) {
        out->Multiply(*a->PositionAt(time));
    } else {
        // Without position keys the frame keeps its rest position.
        for (int c = 1; c <= 3; ++c)
            out->Set(4, c, out->Get(4, c) + frame->matTransform.Get(4, c));
    }
}

void AnimateFrameList(CZelkObjectList& frames, float time) {
    for (CZelkObject* o = frames.GetHead(); o; o = o->pNext) {
        auto* f = static_cast<CModelFrame*>(o);
        ComputeFrameLocal(f, time, &f->matLocal);
    }
    for (CZelkObject* o = frames.GetHead(); o; o = o->pNext) {
        auto* f = static_cast<CModelFrame*>(o);
        f->matCombined.Copy(f->matLocal);
        // Frame trees are shallow; a bound guards against a parent cycle.
        int depth = 0;
        for (CModelFrame* p = f->pParent; p && depth < 1024; p = p->pParent, ++depth)
            f->matCombined.Multiply(p->matLocal);
    }
}
