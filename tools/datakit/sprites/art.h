// The look of the generated set: characters, portraits, bullets, sparks,
// buttons, captions and full-screen pictures, all plain cairo vector art.
#pragma once

#include "tools/datakit/common/draw.h"

#include <string>

namespace datakit {

enum class Accessory { Ribbon, Snowflake, Blossom, Violet, Moon, Iris, Horns, Halo };

struct Character {
    std::string name; // shown on portraits (Japanese)
    Rgb hair, eye, dress, accent;
    int hairStyle; // 0 short, 1 long, 2 twin tails, 3 ponytail
    Accessory accessory;
};

const Character& Heroine();
const Character& Sayuki();
const Character& Saku();
const Character& Sumire();
const Character& Chikage();
const Character& Ayame();
const Character& Stranger(); // the extra enemy

// Full figure centred at (cx, cy) with height `height`. Pose 0 stands, 1 raises
// the arms, 2 leans into an attack, 3 falls; `frame` sways hair and hem.
void DrawFigure(cairo_t* cr, const Character& c, double cx, double cy, double height, int pose, int frame);

// Head-and-shoulders band. Expression 0 calm, 1 smiling, 2 angry, 3 surprised,
// 4 sad. `facingLeft` mirrors the bust.
void DrawPortrait(cairo_t* cr, const Character& c, int expression, double w, double h, bool facingLeft);

enum class BulletShape { Orb, Rice, Star, Ring, Kunai, Diamond, Flame, Square };
void DrawBullet(cairo_t* cr, BulletShape shape, Rgb c, double w, double h, int frame);

// Four-point spark, turning and fading over `frames` frames.
void DrawSpark(cairo_t* cr, Rgb c, int frame, int frames, double w, double h);

// Menu button; state 0 normal, 1 hover, 2 pressed.
void DrawButton(cairo_t* cr, const std::string& label, int state, double w, double h, Rgb tint);

// A single glyph, large and luminous, for the attack titles.
void DrawTitleLetter(cairo_t* cr, const std::string& glyph, double w, double h, Rgb tint);

// Full-screen scene painted into a 640 x 480 canvas already translated so the
// caller's cell shows the part it wants. `kind` selects the scene.
enum class Scene { Title, Notice, Ranking, Ending, EndingPanel, Demo, DemoPanel, MusicRoom, Logo, LastScene };
void DrawScene(cairo_t* cr, Scene kind, int variant, double w, double h);

// Soft-edged panel with a caption, for text panels drawn over scenes.
void DrawCaptionPanel(cairo_t* cr, const std::string& text, double w, double h, Rgb tint, double fontSize);

// Seven bullet colours that read on the dark and the light scenery alike.
Rgb BulletColor(int i);

} // namespace datakit
