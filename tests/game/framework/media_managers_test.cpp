// The sound-effect and music managers on the engine's parts, with the mixer
// pulled by the test instead of a sound device.
#include "engine/audio/audio.h"
#include "engine/sound/sound.h"
#include "game/framework/music_manager.h"
#include "game/framework/sound_manager.h"
#include "tests/engine/sound/sound_fixture.h"
#include "tests/platform/dshow/mp3_maker.h"

#include <unistd.h>

namespace {

using namespace soundtest;

class MediaManagersTest : public PartTest {
protected:
    void SetUp() override {
        PartTest::SetUp();
        fs::create_directories(m_dir / "data");
        jub::CJubWriter pack;
        ASSERT_TRUE(pack.AddEntry("long", jub::MakePcmFormat(2, 44100, 16), LevelPcm(44100, 8000, 8000)));
        ASSERT_TRUE(pack.AddEntry("short", jub::MakePcmFormat(2, 44100, 16), LevelPcm(441, 8000, 8000)));
        ASSERT_TRUE(pack.Save((m_dir / "data" / "sound.jub").string()));
        WriteBytes((m_dir / "data" / "a.mp3").string(), EncodeToneMp3(441, 0.5f, 0.5f, 0.25));
        WriteBytes((m_dir / "data" / "b.mp3").string(), EncodeToneMp3(882, 0.5f, 0.5f, 0.25));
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
    // One frame's flush, then the worker has played what it was asked.
    void Flush(CSoundManager& manager) {
        manager.PlayRequested();
        WaitSoundQueue();
    }
    std::string Pack() const { return (m_dir / "data" / "sound.jub").string(); }
    std::string Mp3(const char* name) const { return (m_dir / "data" / name).string(); }
};

TEST_F(MediaManagersTest, ForcedRequestsPlayOnceAFrameAndTakeTheBuffersInTurn) {
    CSoundManager sounds;
    const std::string pack = Pack();
    sounds.SetSoundPack(pack.c_str());
    sounds.LoadSlot(13, 3, "long");
    const CSoundSlot& slot = sounds.GetSlot(13);
    ASSERT_EQ(slot.nCount, 3);
    for (CSound* b : slot.buffers)
        ASSERT_EQ(b->bLoaded, 1);

    for (int i = 0; i < 10; ++i)
        sounds.RequestPlay(13, true);
    Flush(sounds);
    EXPECT_EQ(slot.nNext, 1);
    EXPECT_EQ(IsSoundPlaying(slot.buffers[0]), 1);
    EXPECT_EQ(IsSoundPlaying(slot.buffers[1]), 0);
    EXPECT_FALSE(slot.bRequest);
    for (int expectNext : {2, 0, 1}) {
        sounds.RequestPlay(13, true);
        Flush(sounds);
        EXPECT_EQ(slot.nNext, expectNext);
    }
    for (CSound* b : slot.buffers)
        EXPECT_EQ(IsSoundPlaying(b), 1);
    // The fourth forced play restarted buffer 0 from its beginning.
    Pull(100);
}

TEST_F(MediaManagersTest, AnUnforcedRequestForABusyBufferIsDropped) {
    CSoundManager sounds;
    const std::string pack = Pack();
    sounds.SetSoundPack(pack.c_str());
    sounds.LoadSlot(6, 1, "long");
    const CSoundSlot& slot = sounds.GetSlot(6);
    sounds.RequestPlay(6, false);
    Flush(sounds);
    EXPECT_EQ(IsSoundPlaying(slot.buffers[0]), 1);
    sounds.RequestPlay(6, false);
    Flush(sounds);
    EXPECT_FALSE(slot.bRequest); // dropped, not carried over
    EXPECT_EQ(slot.nNext, 0);

    // Once the buffer has played out, an unforced request plays again.
    sounds.LoadSlot(7, 1, "short");
    const CSoundSlot& shortSlot = sounds.GetSlot(7);
    sounds.RequestPlay(7, false);
    Flush(sounds);
    Pull(2000);
    EXPECT_EQ(IsSoundPlaying(shortSlot.buffers[0]), 0);
    sounds.RequestPlay(7, false);
    Flush(sounds);
    EXPECT_EQ(IsSoundPlaying(shortSlot.buffers[0]), 1);
}

TEST_F(MediaManagersTest, EmptySlotsKeepTheirRequestsAndLoadingTwiceKeepsTheFirstBuffers) {
    CSoundManager sounds;
    const std::string pack = Pack();
    sounds.SetSoundPack(pack.c_str());
    sounds.RequestPlay(40, true);
    sounds.RequestPlay(127, false);
    Flush(sounds);
    EXPECT_TRUE(sounds.GetSlot(40).bRequest);
    EXPECT_TRUE(sounds.GetSlot(127).bRequest);
    EXPECT_THROW(sounds.RequestPlay(128, true), std::out_of_range);
    EXPECT_THROW(sounds.RequestPlay(-1, true), std::out_of_range);

    sounds.LoadSlot(2, 1, "long");
    CSound* first = sounds.GetSlot(2).buffers[0];
    sounds.LoadSlot(2, 2, "short");
    EXPECT_EQ(sounds.GetSlot(2).nCount, 1);
    EXPECT_EQ(sounds.GetSlot(2).buffers[0], first);
    sounds.LoadSlot(128, 1, "long"); // ignored
    sounds.ReleaseSlot(2);
    EXPECT_EQ(sounds.GetSlot(2).nCount, 0);
    EXPECT_TRUE(sounds.GetSlot(2).buffers.empty());
}

TEST_F(MediaManagersTest, AFadeTakesItsFramesAndStopsTheFrameAfter) {
    CMusicManager music;
    music.LoadMusic(1, Mp3("a.mp3").c_str());
    CAudio* track = music.GetTrack(1);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->bOpened, 1);
    music.LoadMusic(1, Mp3("b.mp3").c_str()); // occupied: the first file stays
    EXPECT_EQ(music.GetTrack(1), track);

    music.PlayMusic(1, 100.0f);
    WaitAudioQueue();
    EXPECT_EQ(IsAudioPlaying(track), 1);
    music.FadeOutMusic(50, true);
    EXPECT_FLOAT_EQ(music.GetFadeStep(), 2.0f);
    for (int frame = 1; frame <= 50; ++frame)
        music.UpdateMusicFade();
    WaitAudioQueue();
    EXPECT_NEAR(music.GetVolume(), 0.0f, 1e-3);
    EXPECT_EQ(IsAudioPlaying(track), 1);
    music.UpdateMusicFade(); // frame 51
    WaitAudioQueue();
    EXPECT_EQ(music.GetVolume(), 0.0f);
    EXPECT_EQ(music.GetFadeStep(), 0.0f);
    EXPECT_EQ(IsAudioPlaying(track), 0);

    // From 40 the step is still 100 / frames, so the fade ends sooner.
    music.PlayMusic(1, 40.0f);
    music.FadeOutMusic(10, false);
    int frames = 0;
    while (music.GetFadeStep() != 0.0f && frames < 100) {
        music.UpdateMusicFade();
        ++frames;
    }
    EXPECT_EQ(frames, 5);
    WaitAudioQueue();
    EXPECT_EQ(IsAudioPlaying(track), 1); // no stop asked

    // A new play cancels a fade and restores its volume; a fade of no frames silences at once.
    music.FadeOutMusic(20, true);
    music.PlayMusic(1, 100.0f);
    EXPECT_EQ(music.GetFadeStep(), 0.0f);
    EXPECT_EQ(music.GetVolume(), 100.0f);
    music.FadeOutMusic(0, true);
    music.UpdateMusicFade();
    WaitAudioQueue();
    EXPECT_EQ(music.GetVolume(), 0.0f);
    EXPECT_EQ(IsAudioPlaying(track), 0);
    EXPECT_THROW(music.PlayMusic(16, 100.0f), std::out_of_range);
    EXPECT_THROW(music.LoadMusic(-1, Mp3("a.mp3").c_str()), std::out_of_range);
}

TEST_F(MediaManagersTest, PlayingAnotherSlotStopsTheCurrentOneAndPauseToggles) {
    CMusicManager music;
    music.LoadMusic(0, Mp3("a.mp3").c_str());
    music.LoadMusic(14, Mp3("b.mp3").c_str());
    music.PlayMusic(0, 100.0f);
    WaitAudioQueue();
    music.PlayMusic(14, 100.0f);
    WaitAudioQueue();
    EXPECT_EQ(IsAudioPlaying(music.GetTrack(0)), 0);
    EXPECT_EQ(IsAudioPlaying(music.GetTrack(14)), 1);
    EXPECT_EQ(music.GetCurrent(), 14);
    music.TogglePauseMusic();
    WaitAudioQueue();
    EXPECT_EQ(music.GetTrack(14)->bPaused, 1);
    music.TogglePauseMusic();
    WaitAudioQueue();
    EXPECT_EQ(music.GetTrack(14)->bPaused, 0);
    music.ReleaseAllMusic();
    EXPECT_EQ(music.GetTrack(14), nullptr);
    music.PlayMusic(3, 100.0f); // an empty slot plays nothing
    music.StopMusic();
    music.TogglePauseMusic();
}

#ifdef KORVEL_DATA_DIR
TEST_F(MediaManagersTest, TheEffectTableLoadsFromTheGeneratedPack) {
    CSoundManager sounds;
    const std::string pack = std::string(KORVEL_DATA_DIR) + "/sound.jub";
    sounds.SetSoundPack(pack.c_str());
    int id = 0;
    for (const SoundTableEntry& entry : kSoundTable) {
        EXPECT_EQ(entry.nId, id++);
        sounds.LoadSlot(entry.nId, entry.nBuffers, entry.pName);
        const CSoundSlot& slot = sounds.GetSlot(entry.nId);
        ASSERT_EQ(slot.nCount, entry.nBuffers) << entry.pName;
        for (CSound* b : slot.buffers)
            EXPECT_EQ(b->bLoaded, 1) << entry.pName;
    }
    EXPECT_EQ(sounds.GetSlot(13).nCount, 3);
    EXPECT_STREQ(kSoundTable[39].pName, "paused");
    EXPECT_TRUE(g_boxes.empty());
}
#endif

} // namespace
