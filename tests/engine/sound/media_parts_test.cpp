#include "engine/sound/media_parts.h"

#include "engine/core/parts.h"
#include "engine/sound/com_classes.h"
#include "sound_fixture.h"

#include <atomic>

namespace {

using namespace soundtest;

const std::string kMissing =
    std::string("Error|") + SjisText("DirectX8.1が正しくインストールされていない可能性があります");

class MediaPartsTest : public PartTest {};

class Listed : public CZelkObject {
public:
    ~Listed() override { ++s_released; }
    static inline std::atomic<int> s_released{0};
};

TEST_F(MediaPartsTest, DirectMusicWithoutItsClassesLogsWarnsAndRunsItsRing) {
    EXPECT_EQ(InitDirectMusic(), 1);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0], kMissing + "|16");
    Listed::s_released = 0;
    auto* first = new Listed;
    auto* second = new Listed;
    {
        std::lock_guard<std::mutex> guard(GetMusicRing().Lock());
        GetMusicRing().Objects().PushFront(first);
        GetMusicRing().Objects().PushFront(second);
    }
    PostMusicCommand(MakeCommand(1, first));  // release
    PostMusicCommand(MakeCommand(5, second)); // no object class: nothing
    GetMusicRing().Wait();
    EXPECT_EQ(Listed::s_released, 1);
    DestroyDirectMusic();
    EXPECT_EQ(Listed::s_released, 2); // the quit released the rest
    PostMusicCommand(MakeCommand(1, nullptr));
    GetMusicRing().Wait();
    EXPECT_EQ(LogText(), "\n============================================== Initialize DirectMusic\n"
                         "  エラー : DirectMusicLoaderの生成に失敗\n"
                         "    [ DirectX8.1以降をインストールしてください。 ]\n"
                         "\n============================================== Destroy DirectMusic\n");
}

TEST_F(MediaPartsTest, DirectPlayStopsPromptlyAfterItsStart) {
    EXPECT_EQ(InitDirectPlay(), 1);
    EXPECT_TRUE(IsDirectPlayRunning());
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0], kMissing + "|0");
    DestroyDirectPlay();
    EXPECT_FALSE(IsDirectPlayRunning());
    DestroyDirectPlay(); // a second stop finds no thread
    EXPECT_EQ(LogText(), "\n============================================== Initialize DirectPlay\n"
                         "  Error Can't Create DirectPlayPeer Object\n"
                         "    [ DirectX8.1以降をインストールしてください。 ]\n"
                         "\n============================================== Destroy DirectPlay\n"
                         "\n============================================== Destroy DirectPlay\n");
}

// A peer that accepts its set-up, to follow the part's path when the class exists.
class FakePeer : public IDirectPlay8Peer {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!(riid == IID_IDirectPlay8Peer) && !(riid == IID_IUnknown)) return E_NOINTERFACE;
        AddRef();
        *ppv = static_cast<IDirectPlay8Peer*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override {
        const ULONG left = --m_ref;
        if (left == 0) {
            ++s_deleted;
            delete this;
        }
        return left;
    }
    HRESULT Initialize(void* context, PFNDPNMESSAGEHANDLER handler, DWORD) override {
        s_handlerAnswer = handler(context, 0, nullptr);
        return s_initResult;
    }
    static HRESULT Create(REFCLSID, LPUNKNOWN, REFIID riid, LPVOID* ppv) {
        auto* peer = new FakePeer;
        const HRESULT hr = peer->QueryInterface(riid, ppv);
        peer->Release();
        return hr;
    }
    static inline HRESULT s_initResult = S_OK;
    static inline HRESULT s_handlerAnswer = -1;
    static inline int s_deleted = 0;

private:
    std::atomic<ULONG> m_ref{1};
};

TEST_F(MediaPartsTest, DirectPlayWithAPeerInitialisesIt) {
    RegisterComClass(CLSID_DirectPlay8Peer, FakePeer::Create);
    for (HRESULT result : {S_OK, E_FAIL}) {
        SetLogFile(m_logName.c_str());
        FakePeer::s_initResult = result;
        FakePeer::s_deleted = 0;
        InitDirectPlay();
        DestroyDirectPlay();
        EXPECT_EQ(FakePeer::s_handlerAnswer, S_OK);
        EXPECT_EQ(FakePeer::s_deleted, 1);
        const std::string log = LogText();
        EXPECT_NE(log.find("  ■ Create DirectPlayPeer Object\n"), std::string::npos);
        EXPECT_NE(log.find(result == S_OK ? "  ■ Initialize DirectPlayPeer Object\n"
                                          : "  Error Can't Initialize DirectPlayPeer Object\n"),
                  std::string::npos)
            << log;
    }
    EXPECT_TRUE(g_boxes.empty());
    RegisterComClass(CLSID_DirectPlay8Peer, nullptr);
}

TEST_F(MediaPartsTest, MediaStreamWithoutDirectDrawFailsAndStopsCleanly) {
    EXPECT_EQ(InitMediaStream(), 0);
    DestroyMediaStream();
    EXPECT_EQ(GetMediaStreamList().GetCount(), 0);
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_EQ(LogText(), "\n============================================== Initialize MediaStream\n"
                         "  エラー : DirectDrawオブジェクトの生成に失敗\n"
                         "\n============================================== Destroy MediaStream\n");
}

TEST_F(MediaPartsTest, MciWithoutDevicesStartsHandlesNotificationsAndStops) {
    EXPECT_EQ(InitMci(), 1);
    OnMciNotify();
    DestroyMci();
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_EQ(LogText(), "\n============================================== Initialize Audio Mixer\n"
                         "  エラー : ミキサーデバイスがありません\n");
}

TEST_F(MediaPartsTest, RegistrationFillsTheirBitsAndTheMciHandler) {
    EngineParts& parts = GetEngineParts();
    const EngineParts saved = parts;
    RegisterMediaParts();
    for (int bit : {3, 5, 6, 7}) {
        EXPECT_NE(parts.optional[bit].pfnStart, nullptr) << bit;
        EXPECT_NE(parts.optional[bit].pfnStop, nullptr) << bit;
    }
    EXPECT_EQ(parts.pfnHandleMciNotify, OnMciNotify);
    parts = saved;
}

} // namespace
