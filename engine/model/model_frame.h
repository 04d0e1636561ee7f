// Frames (the transform hierarchy of a model) and the key-frame animations
// that drive them.
#pragma once

#include "engine/core/matrix.h"
#include "engine/core/object.h"

#include <vector>

class CModelAnimation;

class CModelFrame : public CZelkObject {
public:
    CModelFrame();
    ~CModelFrame() override;
    virtual const char* GetName();
    virtual CMatrix* GetCombinedMatrix();
    virtual void SetName(const char* name);
    virtual int IsNamed(const char* name);
    virtual void SetAnimation(CModelAnimation* animation);

    CModelFrame* pParent = nullptr;
    char szName[256] = {};
    CMatrix matTransform; // rest transform from the file
    CMatrix matCombined;  // model space, from the last animation update
    CMatrix matLocal;     // animated local matrix
    CModelAnimation* pAnimation = nullptr;
};

struct ModelRotationKey {
    int time;
    float x, y, z, w;
};
struct ModelVectorKey {
    int time;
    float x, y, z;
};
struct ModelMatrixKey {
    int time;
    CMatrix matrix;
};

class CModelAnimation : public CZelkObject {
public:
    CModelAnimation() = default;
    ~CModelAnimation() override = default;
    // Each answer lives in a static of its own until that operation's next call.
    virtual const CMatrix* MatrixAt(float time);
    virtual const CMatrix* ScaleAt(float time);
    virtual const CMatrix* PositionAt(float time);
    virtual const CMatrix* RotationAt(float time);
    // The key in force at a time: the last one whose time is not after it
    // (the first key for earlier times). Null for an empty track.
    virtual const ModelMatrixKey* FindMatrixKey(const ModelMatrixKey* keys, int count, int time);
    virtual const ModelVectorKey* FindPositionKey(const ModelVectorKey* keys, int count, int time);
    virtual const ModelRotationKey* FindRotationKey(const ModelRotationKey* keys, int count, int time);
    virtual const ModelVectorKey* FindScaleKey(const ModelVectorKey* keys, int count, int time);

    char szName[256] = {};
    int nRotKeys = 0, nScaleKeys = 0, nPosKeys = 0, nMatKeys = 0;
    std::vector<ModelRotationKey> rotKeys;
    std::vector<ModelVectorKey> scaleKeys;
    std::vector<ModelVectorKey> posKeys;
    std::vector<ModelMatrixKey> matKeys;

    // Replaces a track (a second key list of the same kind replaces the first).
    void SetRotationKeys(std::vector<ModelRotationKey> keys);
    void SetScaleKeys(std::vector<ModelVectorKey> keys);
    void SetPositionKeys(std::vector<ModelVectorKey> keys);
    void SetMatrixKeys(std::vector<ModelMatrixKey> keys);
};

// The animated local matrix of a frame at a time (its rest transform when no
// animation drives it).
void ComputeFrameLocal(CModelFrame* frame, float time, CMatrix* out);

// Animates every frame of a list: local matrices first, then each combined
// matrix as the product of the local matrices up to the root.
void AnimateFrameList(CZelkObjectList& frames, float time);
