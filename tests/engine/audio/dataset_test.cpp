// The generated data set as the game loads it: every sound effect from the
// pack and every music track, through the engine's own sound and music parts.
#include "engine/audio/audio.h"
#include "engine/sound/sound.h"
#include "tests/engine/sound/sound_fixture.h"
#include "tools/datakit/audio/sound_effects.h"

namespace {

using namespace soundtest;

const char* const kTracks[] = {
    "d00_window",      "d01_to_the_church",  "d02_momiji_ranbu", "d03_secret_skill",   "d04_hit_and_away",
    "d05_battle",      "d06_flower_awaken",  "d07_presage",      "d08_michibiki",      "d09_prelude",
    "d10_rollingrose", "d11_survival_fight", "d12_cosmos",       "d13_autumn_morning", "d14_rain"};

class DataSetTest : public PartTest {
protected:
    void SetUp() override {
        PartTest::SetUp();
        RegisterSoundParts();
        RegisterAudioParts();
        SetDirectShowPostMessage(nullptr);
        InitDirectSound();
        InitDirectShow();
    }
    void TearDown() override {
        DestroyDirectShow();
        DestroyDirectSound();
        PartTest::TearDown();
    }
};

TEST_F(DataSetTest, EveryEffectLoadsAndSounds) {
    const std::string pack = std::string(KORVEL_DATA_DIR) + "/sound.jub";
    for (int id = 0; id < datakit::kSoundEffectCount; ++id) {
        const char* name = datakit::SoundEffectName(id);
        CSound* s = CreateSoundFromPack(pack.c_str(), name);
        WaitSoundQueue();
        EXPECT_EQ(s->bLoaded, 1) << name;
        PlaySound(s, 0);
        WaitSoundQueue();
        EXPECT_EQ(IsSoundPlaying(s), s->bLoaded) << name;
        EXPECT_GT(Peak(Pull(22050)), 0.01) << name;
        ReleaseSound(s);
        WaitSoundQueue();
    }
}

TEST_F(DataSetTest, EveryTrackOpensAndPlays) {
    for (const char* track : kTracks) {
        const std::string path = std::string(KORVEL_DATA_DIR) + "/" + track + ".mp3";
        CAudio* a = CreateAudio(path.c_str());
        WaitAudioQueue();
        EXPECT_EQ(a->bOpened, 1) << track;
        PlayAudio(a, 1);
        WaitAudioQueue();
        EXPECT_EQ(IsAudioPlaying(a), a->bOpened) << track;
        EXPECT_GT(Peak(Pull(44100)), 0.01) << track;
        ReleaseAudio(a);
        WaitAudioQueue();
    }
}

} // namespace
