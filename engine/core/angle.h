// Angles are 16-bit turns: 65536 units a circle, 0 along +x, 0x4000 along +y
// (down on the screen). Bullet patterns are built from these exact tables.
#pragma once

#include <cstdint>

void InitAngleTables();
float SinAngle(int a);
float CosAngle(int a);
int32_t SinAngleFixed(int a);
int32_t CosAngleFixed(int a);
void SinCosAngle(int a, float* sine, float* cosine);
float* RotatePoint2D(float* x, float* y, int a);
// Direction of (x, y); 0 .. 0x10000 (0x10000 is the same direction as 0).
int Atan2Angle(int x, int y);
int RadianToAngle(float r);
int NormalizeAngle(int a);

// The engine's random numbers: a 15-bit generator (0 .. 32767 a draw) of its
// own, seeded by InitAngleTables with the time in seconds.
void SeedEngineRandom(unsigned seed);
int EngineRand();
int Random(); // two draws multiplied: 0 .. 32767^2
int RandomRange(int min, int max);

// The tables themselves (valid after InitAngleTables).
const float* GetSinTable();        // 65536
const int32_t* GetSinTableFixed(); // 65536, 16.16
const int32_t* GetAtanTable();     // 8193
