// Rectangles and points whose coordinates are read through virtual float
// accessors, for the float forms of the 2D drawers.
#pragma once

class CFloatRect {
public:
    CFloatRect() = default;
    CFloatRect(float left, float top, float right, float bottom)
        : fLeft(left), fTop(top), fRight(right), fBottom(bottom) {}
    virtual ~CFloatRect() = default;
    virtual void Set(float left, float top, float right, float bottom) {
        fLeft = left, fTop = top, fRight = right, fBottom = bottom;
    }
    virtual float GetLeft() const { return fLeft; }
    virtual float GetTop() const { return fTop; }
    virtual float GetRight() const { return fRight; }
    virtual float GetBottom() const { return fBottom; }
    virtual float GetWidth() const { return fRight - fLeft; }
    virtual float GetHeight() const { return fBottom - fTop; }

    float fLeft = 0, fTop = 0, fRight = 0, fBottom = 0;
};

class CFloatPoint {
public:
    CFloatPoint() = default;
    CFloatPoint(float x, float y) : fX(x), fY(y) {}
    virtual ~CFloatPoint() = default;
    virtual float GetX() const { return fX; }
    virtual float GetY() const { return fY; }

    float fX = 0, fY = 0;
};
