/*
 * Builds and plays the story dialogues. Scripts() maps each dialogue id to phrases (show, change
 * or hide a portrait, speak in one or two balloons, pause). AppendScript turns each phrase into
 * CDialogue steps that share objects through numbered slots: an add step stores a portrait or
 * balloon in a slot, and later vanish or wait steps find it there by the same number.
 * CreateDialogue builds the steps, then enters the dialogue into the object manager. Each frame,
 * Update plays steps until a wait step holds it, and it kills itself after the last step.
 * GetDialogueIds and GetDialogueTexts read the same table, so they list exactly what can be
 * played.
 */
#include "game/play/dialogue.h"

#include "game/framework/app.h"
#include "game/play/portraits.h"
#include "gdi/cp932.h"

#include <map>
#include <set>
#include <string>
#include <utility>

// --- DialogueStep and CDialogue ---

DialogueStep::DialogueStep(int kind, CGameObj* obj, int arg, int slot)
    : nKind(kind), hObj(obj), nArg(arg), nSlot(slot) {}

// Puts the dialogue at the origin with no rotation, unit scale, frame and sequence 0, and
// collision off. Its Draw is empty, so these values only keep the inherited fields defined.
CDialogue::CDialogue() {
    fX = 0;
    fY = 0;
    nAngle = 0;
    fScaleX = 1;
    fScaleY = 1;
    nSeq = 0;
    nFrame = 0;
    bCollide = false;
}

// Steps that have not been played yet still hold handles to their objects. Clearing both vectors
// drops those handles along with the handles kept in the slots.
CDialogue::~CDialogue() {
    steps.clear();
    slots.clear();
}

// The group goes into nArg and the slot into nSlot. For example, AddObject(balloon, GROUP_EFFECT,
// 3) makes a step that Update enters into GROUP_EFFECT and stores in slot 3.
void CDialogue::AddObject(CGameObj* obj, int group, int slot) {
    steps.emplace_back(STEP_ADD, obj, group, slot);
}
// The slot number is carried in nArg; nSlot is unused for this kind.
void CDialogue::AddVanish(int slot) {
    steps.emplace_back(STEP_VANISH, nullptr, slot, 0);
}
// The slot number is carried in nArg; Update stays on this step for as long as that slot holds a
// live object.
void CDialogue::AddWaitAlive(int slot) {
    steps.emplace_back(STEP_WAIT_ALIVE, nullptr, slot, 0);
}
// The frame count is carried in nArg and counted down with nWaitCount in Update.
void CDialogue::AddWaitFrames(int frames) {
    steps.emplace_back(STEP_WAIT_FRAMES, nullptr, frames, 0);
}

// Bounds-checks against the 20 slots, so -1 or 20 give null instead of indexing out of range.
CGameObj* CDialogue::SlotObject(int slot) const {
    if (slot < 0 || slot >= static_cast<int>(slots.size())) return nullptr;
    return slots[static_cast<std::size_t>(slot)].Get();
}

// Plays any number of steps within one frame. Only the two wait kinds return early, and they leave
// nStep unchanged, so the same step is checked again next frame. For example, a Say phrase adds
// its balloon and reaches its wait in the same frame, then stalls there until the balloon dies.
void CDialogue::Update() {
    for (;;) {
        if (nStep >= static_cast<std::int32_t>(steps.size())) {
            Kill();
            return;
        }
        const DialogueStep& step = steps[static_cast<std::size_t>(nStep)];
        switch (step.nKind) {
        case STEP_ADD:
            // AddHandle enters an object only once and ignores a group number
            // the manager does not have; the slot gets it either way.
            g_pApp->objManager.AddHandle(step.hObj, step.nArg);
            // A slot outside 0-19, such as -1, leaves every slot unchanged. The object is still on
            // screen, but later vanish or wait steps cannot reach it. Storing into a slot replaces
            // whatever handle that slot held before.
            if (step.nSlot >= 0 && step.nSlot < static_cast<int>(slots.size()))
                slots[static_cast<std::size_t>(step.nSlot)] = step.hObj;
            break;
        case STEP_VANISH:
            // An empty slot makes this a no-op, and the step still advances.
            if (CGameObj* o = SlotObject(step.nArg)) o->Vanish();
            break;
        case STEP_KILL:
            if (CGameObj* o = SlotObject(step.nArg)) o->Kill();
            break;
        case STEP_WAIT_ALIVE:
            // Holds only while the slot holds an object whose bValid is set. An empty slot, or one
            // whose object has died, lets the step pass in the same frame.
            if (CGameObj* o = SlotObject(step.nArg); o && o->bValid) return;
            break;
        case STEP_WAIT_FRAMES:
            // Counts the Update calls spent on this step. With nArg 60, calls 1 to 59 return, and
            // on the 60th the count resets and play continues in that same frame. An nArg of 0 or
            // 1 passes on the first call. The reset makes the next frame wait start from zero.
            if (++nWaitCount < step.nArg) return;
            nWaitCount = 0;
            break;
        default:
            // A kind no dialogue is built with is passed over.
            break;
        }
        // Reached by every kind that does not return, including unknown kinds, so the loop always
        // moves forward or stops at a wait.
        ++nStep;
    }
}

// --- The dialogues of the game ---

namespace {

// One phrase of a dialogue script.
struct Phrase {
    // nPlace chooses the portrait or balloon place. nValue is the portrait sequence for SHOW and
    // CHANGE and the frame count for PAUSE. pText is used by SAY and SAY_BOTH, and nPlace2/pText2
    // only by SAY_BOTH.
    enum Kind { SHOW, CHANGE, HIDE, SAY, SAY_BOTH, PAUSE } kind;
    int nPlace = 0;
    int nValue = 0; // SHOW, CHANGE: sequence; PAUSE: frames
    const char* pText = nullptr;
    int nPlace2 = 0; // SAY_BOTH: the second balloon
    const char* pText2 = nullptr;
};

using Script = std::vector<Phrase>;

// Each builder fills the aggregate in field order (kind, nPlace, nValue, pText, nPlace2, pText2)
// and leaves the fields its kind does not use at zero or null.
Phrase Show(int place, int seq) {
    return {Phrase::SHOW, place, seq, nullptr, 0, nullptr};
}
Phrase Change(int place, int seq) {
    return {Phrase::CHANGE, place, seq, nullptr, 0, nullptr};
}
Phrase Hide(int place) {
    return {Phrase::HIDE, place, 0, nullptr, 0, nullptr};
}
Phrase Say(int place, const char* text) {
    return {Phrase::SAY, place, 0, text, 0, nullptr};
}
Phrase Both(int place, const char* text, int place2, const char* text2) {
    return {Phrase::SAY_BOTH, place, 0, text, place2, text2};
}
Phrase Pause(int frames) {
    return {Phrase::PAUSE, 0, frames, nullptr, 0, nullptr};
}

// Slot plan: akari (place 1) 0/1, the opponent (place 9) 2/3, a third
// character (place 4 or 6) 4/5. A balloon at any other place is akari's.
int PortraitSlot(int place) {
    // Places 4 and 6 both map to slots 4/5, so a third character at either side uses the same
    // pair. Place 0, as in dialogue 205, falls to slot 0 and balloon slot 1, the same as place 1.
    if (place == 9) return 2;
    if (place == 4 || place == 6) return 4;
    return 0;
}
// For example, place 9 gives portrait slot 2 and balloon slot 3, and place 6 gives 4 and 5.
int BalloonSlot(int place) {
    return PortraitSlot(place) + 1;
}

// Places: akari, the opponent, the third character at the left or right.
constexpr int A = 1;
constexpr int O = 9;
constexpr int L = 4;
constexpr int R = 6;

// The endings default to empty, so for every id except 310 the second append in BuildDialogueSteps
// adds nothing.
struct DialogueScript {
    DialogueScript(Script s, Script n = {}, Script p = {})
        : steps(std::move(s)), normalEnd(std::move(n)), practiceEnd(std::move(p)) {}
    Script steps;
    Script normalEnd;   // 310 only: the closing of a normal game
    Script practiceEnd; // 310 only: the closing of a practice game
};

// A function-local static, so the table is built once, on the first call, and every later call
// returns the same map. The texts are string literals, so the pointers held in each Phrase stay
// valid for the life of the program; GetDialogueTexts hands out those same pointers.
const std::map<int, DialogueScript>& Scripts() {
    // std::map keeps the keys in ascending order, so iterating it goes 101-107, 201-211, then
    // 301-310, which is the stage order GetDialogueIds relies on.
    static const std::map<int, DialogueScript> scripts = {
        // Stage 1: the forest.
        {101,
         {{
             Show(A, 225),
             Say(A, "S2……S1今夜も、/月が出ない。"),
             Say(A, "もう七日も、/夜が明けないまま。/町のみんなは眠ったきり。"),
             Change(A, 226),
             Say(A, "森の奥の古いお屋敷に、/月を隠した人がいるって/おばあちゃんが言ってた。"),
             Say(A, "……よし。"),
             Say(A, "S0行ってきます！"),
             Hide(A),
         }}},
        {102,
         {{
             Show(A, 225),
             Say(A, "ふう……。/このくらいなら、/まだまだ平気！"),
             Change(A, 226),
             Say(A, "でも、この森……/なんだか、ずっと/誰かに見られてるみたい。"),
             Hide(A),
         }}},
        {103,
         {{
             Show(O, 57),
             Say(O, "あら、こんな夜更けに/人間のお客様なんて/めずらしいわね。"),
             Show(A, 227),
             Say(A, "S0わっ！？/S1だ、誰？"),
             Say(O, "わたしは紗雪。/この森の雪を/あずかる者よ。"),
             Say(A, "雪……？/でも今は、/夏のはずなのに。"),
             Change(O, 59),
             Say(O, "夜が明けないんだもの、/季節だって迷子になるわ。/ふふっ。"),
             Change(A, 232),
             Say(A, "お屋敷に行きたいの。/そこを通して！"),
             Say(O, "S2いいわよ。/S1わたしと遊んで、/あなたが勝てたらね。"),
             Say(A, "……もう、/しかたないなあ！"),
             Hide(A),
             Hide(O),
         }}},
        {104,
         {{
             Show(O, 58),
             Say(O, "S3あいたたた……。/S1やるじゃない、あなた。"),
             Show(A, 225),
             Say(A, "約束だよ。/通してくれるよね？"),
             Say(O, "ええ、約束は約束。/でも、ひとつだけ/教えてちょうだい。"),
             Say(O, "どうして、/そんなに急ぐの？"),
             Say(A, "月が出ないと、/町のみんなが/目を覚まさないの。"),
             Say(A, "わたしのお母さんも。"),
             Change(O, 60),
             Say(O, "……そう。/それなら、わたしも/ついていこうかしら。"),
             Change(A, 226),
             Say(A, "S0えっ？"),
             Say(O, "この先には、/朔という子がいるの。/とても気難しい子よ。"),
             Say(O, "あなた一人じゃ、/きっと話も/聞いてもらえないわ。"),
             Say(A, "……ありがとう、/紗雪さん。"),
             Say(O, "S4ふふ。/S1お礼はまだ早いわよ。"),
             Hide(A),
             Hide(O),
         }}},
        {105,
         {{
             Show(A, 226),
             Show(L, 60),
             Say(O, "S2……だれだ。/S1わたしの森を/騒がせるのは。"),
             Say(A, "S0！？"),
             Say(L, "朔ね。/隠れていないで、/出てきなさいな。"),
             Say(O, "S5……S1いいだろう。"),
             Hide(A),
             Hide(L),
         }}},
        {106,
         {{
             Show(O, 16),
             Say(O, "紗雪。/人間の味方をするとは/どういうつもりだ。"),
             Show(L, 57),
             Say(L, "味方だなんて。/わたしは、この子が/気に入っただけよ。"),
             Show(A, 232),
             Say(A, "朔さん、お願い。/お屋敷へ行かせて。"),
             Say(O, "ならぬ。/屋敷の主は、/誰にも会わぬ。"),
             Say(O, "月は、/主の望みで/眠っているのだ。"),
             Say(A, "月が……/眠ってる？"),
             Change(L, 61),
             Say(L, "ほらね、/聞く耳なんて/持っていないでしょう？"),
             Say(O, "S2……帰れ、人間。/S1夜が明けずとも、/死にはせぬ。"),
             Change(A, 233),
             Say(A, "でも、みんな/眠ったままなんだよ！"),
             Say(A, "お母さんも、/友達も、/ずっと起きないの！"),
             Say(O, "それがどうした。/眠りは安らぎだ。"),
             Say(A, "S0そんなの、/ちがう！"),
             Say(L, "S3……ですって。/S1どうするの、朔？"),
             Say(O, "S6……S1よかろう。/ならば力で示してみろ。"),
             Say(A, "……うん！"),
             Hide(A),
             Hide(L),
             Hide(O),
         }}},
        {107,
         {{
             Show(O, 17),
             Say(O, "S3くっ……。/S1人間の娘に、/後れを取るとは。"),
             Show(A, 225),
             Say(A, "だいじょうぶ？/けが、してない？"),
             Say(O, "……おかしな娘だ。/いま戦った相手を/心配するのか。"),
             Show(L, 57),
             Say(L, "そういう子なのよ。/わたしも/やられちゃったもの。"),
             Say(O, "……ふん。"),
             Say(A, "ねえ、朔さん。/お屋敷の主って、/どんな人なの？"),
             Say(O, "綾女様は……/とても、/さびしいお方だ。"),
             Change(L, 58),
             Say(L, "綾女……。/その名前、/どこかで聞いたわ。"),
             Say(O, "昔、この森で/月を見上げては、/泣いておられた。"),
             Say(O, "だから月を/屋敷に閉じこめた。/もう泣かずにすむように。"),
             Change(A, 226),
             Say(A, "そんなの、/さびしいままだよ。"),
             Say(A, "わたし、/綾女さんに会って/話してみる。"),
             Change(L, 60),
             Say(L, "本気なのね。"),
             Say(O, "S2……S1行け。/道は開けておく。"),
             Say(O, "ただし、この先の/教会には気をつけろ。/あそこの者は手強いぞ。"),
             Change(L, 61),
             Say(L, "教会、ね……。/なんだか、/いやな予感がするわ。"),
             Change(A, 232),
             Say(A, "紗雪さんは、/ここで待ってて。"),
             Say(L, "S0あら、/S1置いていくつもり？"),
             Say(A, "朔さんの手当て、/お願いしたいの。"),
             Change(L, 57),
             Say(L, "……もう。/しかたのない子ね。"),
             Say(O, "S3……S1礼を言う。"),
             Both(A, "それじゃあ、/行ってきます！", L, "いってらっしゃい。/気をつけてね。"),
             Hide(A),
             Hide(L),
             Hide(O),
         }}},
        // Stage 2: the church.
        {201,
         {{
             Show(A, 226),
             Say(A, "ここが教会……。"),
             Say(A, "S2しんとしてる。/S1でも、奥のほうから/歌が聞こえる。"),
             Say(A, "こんな夜中に、/誰が歌ってるんだろう。"),
             Say(A, "……行ってみよう。"),
             Hide(A),
         }}},
        {202,
         {{
             Show(A, 226),
             Say(A, "はあ、はあ……。"),
             Say(A, "次から次へと、/きりがないよ。"),
             Say(A, "歌が、だんだん/近くなってきた。"),
             Say(A, "きれいな声……/なのに、どうして/こんなに悲しいんだろう。"),
             Say(A, "……よし。"),
             Hide(A),
         }}},
        {203,
         {{
             Show(A, 225),
             Say(A, "あなたが、/歌っていたの？"),
             Show(O, 0),
             Say(O, "ようこそ、/迷える子羊さん。"),
             Say(O, "わたしは菫。/この教会で、/祈りを歌う者。"),
             Say(A, "菫さん、/お屋敷へ行く道を/知りませんか？"),
             Say(O, "S2お屋敷……。/S1綾女様のところね。"),
             Change(A, 226),
             Say(O, "S3いけないわ。/S1あの方の眠りを/さまたげてはだめ。"),
             Say(A, "でも、/町のみんなが……！"),
             Say(O, "祈りましょう。/いつか、あの方が/目覚めるその日まで。"),
             Say(A, "S0待ってなんか、/いられないよ！"),
             Hide(A),
             Hide(O),
         }}},
        {204,
         {{
             Show(O, 0),
             Say(O, "S3ああ……。/S1なんて強い子。"),
             Show(A, 225),
             Say(A, "菫さん、/通してくれる？"),
             Change(O, 1),
             Say(O, "……わたしには、/もう止められないわ。"),
             Say(O, "でも、気をつけて。/この先には、/千景がいるの。"),
             Change(A, 226),
             Say(A, "千景……さん？"),
             Say(O, "わたしの、/たった一人の姉よ。"),
             Hide(A),
             Hide(O),
         }}},
        // Said at place 0, which shows the balloon where place 1 does.
        {205,
         {{
             Show(A, 226),
             Say(0, "お姉さん……/どんな人なんだろう。"),
             Hide(A),
         }}},
        {206,
         {{
             Show(O, 47),
             Say(O, "S2あらあら。/S1ずいぶん騒がしいと/思ったら。"),
             Show(L, 132),
             Say(L, "S0姉さん！"),
             Say(O, "菫。/負けたのね、/そんな小さな子に。"),
             Show(A, 225),
             Say(A, "あなたが、/千景さん……？"),
             Change(O, 48),
             Say(O, "ええ。/この教会の/番人をしているわ。"),
             Say(O, "綾女様のもとへは/誰一人、/通すわけにいかないの。"),
             Change(L, 133),
             Say(L, "姉さん、この子は/悪い子じゃないわ。"),
             Say(O, "S4……S1菫。/あなたまで/たぶらかされたの？"),
             Say(L, "ちがうの。/この子の話を、/聞いてあげて。"),
             Change(A, 226),
             Say(A, "月が出ないと、/朝が来ないの。/みんな眠ったままなの。"),
             Say(A, "だから、/綾女さんに会って、/お願いしたいの。"),
             Say(O, "S5……S1知っているわ。"),
             Say(O, "それでも、/あの方は月を/手放さない。"),
             Change(O, 49),
             Say(O, "あの方の涙を、/あなたは見たことが/ないでしょう？"),
             Change(L, 136),
             Say(L, "姉さん……。"),
             Say(O, "わたしは/あの方を守る。/それがわたしの祈り。"),
             Say(A, "守るって、/閉じこめることじゃ/ないと思う。"),
             Say(O, "……！"),
             Change(L, 137),
             Say(L, "姉さん、お願い。/もう、やめて。"),
             Say(O, "……そう。/なら、あなたも/一緒に眠りなさい、菫。"),
             Both(L, "S0姉さん！？", A, "S0あぶない！"),
             Hide(A),
             Hide(L),
             Hide(O),
         }}},
        {207,
         {{
             Show(A, 227),
             Say(A, "S0菫さん！/S1しっかりして！"),
             Hide(A),
         }}},
        {208,
         {{
             Show(L, 133),
             Say(L, "姉さん、/もうやめて……！"),
             Show(O, 47),
             Say(O, "S3……S1邪魔をしないで。"),
             Hide(L),
             Hide(O),
         }}},
        {209,
         {{
             Show(L, 2),
             Say(L, "姉さん、/覚えてる？/昔のこと。"),
             Show(O, 48),
             Say(O, "……何の話？"),
             Say(L, "綾女様が、/まだ笑っていたころ。/三人で月を見たわ。"),
             Change(L, 135),
             Say(L, "あの方は言ったの。/月はみんなのものだって。"),
             Say(O, "S2……S1昔のことよ。"),
             Change(O, 49),
             Say(O, "あの方は変わった。/わたしたちも/変わったの。"),
             Change(L, 137),
             Say(L, "変わってないわ。/姉さんは今も、/あの方が大好きでしょう？"),
             Say(O, "S6……。"),
             Say(O, "S1……あの子に/聞いてみるわ。/あの方を救えるかどうか。"),
             Hide(L),
             Hide(O),
         }}},
        {210,
         {{
             Show(O, 47),
             Say(O, "そこの子。"),
             Show(A, 226),
             Say(A, "は、はい！"),
             Change(O, 48),
             Say(O, "あなたに、/あの方の涙を/止められるかしら。"),
             Say(A, "……わからない。/でも、話してみたい。"),
             Change(O, 49),
             Say(O, "S2……S1そう。/なら、見せてちょうだい。"),
             Say(O, "あなたの覚悟を、/わたしの力で/確かめてあげる。"),
             Change(A, 227),
             Say(A, "……うん！"),
             Change(O, 47),
             Say(O, "S0手加減は/しないわよ！"),
             Hide(A),
             Hide(O),
         }}},
        {211,
         {{
             Show(A, 225),
             Say(O, "S3……S1ふふ。/負けちゃった。"),
             Say(A, "千景さん！？/どこ？"),
             Say(O, "ここよ。/少し、休ませて。"),
             Show(O, 47),
             Say(O, "強いのね、あなた。"),
             Show(R, 134),
             Say(R, "姉さん！"),
             Say(O, "菫……。/ごめんなさい。/痛かったでしょう。"),
             Say(R, "いいの。/わたし、平気よ。"),
             Change(A, 226),
             Say(A, "よかった……。"),
             Say(R, "姉さんを止めてくれて、/ありがとう。"),
             Say(O, "お行きなさい。/この先の階段を上れば、/綾女様のお屋敷よ。"),
             Say(O, "あの方の涙を……/どうか、止めてあげて。"),
             Change(A, 227),
             Say(A, "うん。/約束する！"),
             Say(R, "気をつけてね。/わたしたち、/ここで祈ってる。"),
             Say(A, "S0行ってきます！"),
             Hide(A),
             Hide(R),
             Hide(O),
         }}},
        // Stage 3: the stairs, the garden and the hall.
        {301,
         {{
             Show(A, 226),
             Say(A, "長い階段……。/てっぺんが見えないよ。"),
             Say(A, "でも、/この上に綾女さんが/いるんだよね。"),
             Say(A, "S0よーし、/S1がんばろう！"),
             Hide(A),
         }}},
        {302,
         {{
             Show(A, 225),
             Say(O, "S4……S1誰？"),
             Say(A, "S0！？/S1今の声……。"),
             Say(O, "こんなところまで/来るなんて。/紗雪たちは、どうしたの？"),
             Say(A, "みんな、/通してくれたよ。"),
             Say(O, "……そう。/あの子たちが。"),
             Change(A, 226),
             Say(A, "綾女さん、/ですよね？/お話があるんです！"),
             Say(O, "帰って。/わたしは、/誰にも会いたくない。"),
             Say(A, "帰りません！"),
             Say(O, "S2……S1なら、/のぼってきなさい。/のぼれるものなら。"),
             Hide(A),
         }}},
        {303,
         {{
             Show(A, 226),
             Show(O, 32),
             Say(O, "ようこそ。/わたしの月の庭へ。"),
             Say(A, "あなたが、/綾女さん……。"),
             Say(O, "何をしに来たの？/月なら、返さないわ。"),
             Change(A, 227),
             Say(A, "どうして？/月がないと、/朝が来ないんだよ！"),
             Say(O, "朝なんて、/来なくていい。"),
             Say(O, "月が沈めば、/また一人になる。/もう、それはいや。"),
             Say(A, "……綾女さん。"),
             Hide(A),
             Hide(O),
         }}},
        {304,
         {{
             Show(O, 32),
             Say(O, "S3……S1まだ、/立っていられるのね。"),
             Show(A, 226),
             Say(A, "話を、聞いてほしいの。"),
             Say(O, "聞いてどうなるの。"),
             Say(A, "紗雪さんも、朔さんも、/菫さんも千景さんも、/みんな心配してた。"),
             Say(O, "あの子たちが……？"),
             Say(A, "みんな、/綾女さんのことが/大好きなんだよ。"),
             Say(O, "S2……S1うそよ。"),
             Say(O, "だって、/誰もそばに/いてくれなかった。"),
             Change(A, 227),
             Say(A, "そばにいたよ！/ずっと、お屋敷の/まわりで待ってた！"),
             Say(O, "S5……。"),
             Say(O, "S1……いいえ。/だまされないわ。"),
             Say(O, "夜はずっと続くの。/わたしが、/そう決めたのだから！"),
             Say(A, "S0わからずや！"),
             Hide(A),
             Hide(O),
         }}},
        {305,
         {{
             Show(O, 32),
             Show(A, 226),
             Say(O, "はあ、はあ……。"),
             Say(A, "綾女さん、/もうやめよう？"),
             Say(R, "S6……S1ずいぶん/楽しそうね。"),
             Change(A, 227),
             Both(A, "S0だれ！？", O, "S0この声……！"),
             Say(R, "月のない夜は、/わたしの時間。/邪魔はさせないわ。"),
             Hide(A),
             Hide(O),
         }}},
        {306,
         {{
             Show(R, 147),
             Say(R, "はじめまして、/小さな人間さん。"),
             Show(A, 226),
             Say(A, "あなたは……？"),
             Say(R, "名前なんてないわ。/夜の影、とでも/呼んでちょうだい。"),
             Show(O, 32),
             Say(O, "どうして、/あなたがここに……。"),
             Say(R, "あら、綾女。/月を閉じこめるように/ささやいたのは、誰？"),
             Say(O, "S0……！"),
             Say(A, "あなたが、/綾女さんに……！？"),
             Say(R, "ええ。/月が眠れば、夜は/わたしのものだもの。"),
             Say(R, "さびしい子の涙ほど、/使いやすいものは/ないわね。"),
             Change(A, 227),
             Say(A, "S0ひどい！"),
             Say(O, "わたしは……/ずっと、/あなたに……。"),
             Say(R, "ふふ。/もう遅いわ。"),
             Say(A, "綾女さんを、/返して！"),
             Say(A, "綾女さん、/こんな人の言うこと、/聞いちゃだめ！"),
             Say(O, "S2……S1わたしは……。"),
             Say(R, "迷っているのね。/かわいそうに。"),
             Say(R, "いいわ。/まずはこの子から、/片づけてあげる。"),
             Say(A, "S0負けないから！"),
             Hide(A),
             Hide(R),
             Hide(O),
         }}},
        {307,
         {{
             Show(R, 147),
             Say(R, "S3……S1しぶといわね。"),
             Show(A, 227),
             Say(A, "まだまだ、/これからだよ！"),
             Show(O, 32),
             Say(R, "なら、綾女。/あなたが/やりなさい。"),
             Say(O, "S2……S1わたしが……？"),
             Say(R, "この子がいなくなれば、/夜はずっと続くわ。/あなたの望みどおりに。"),
             Say(A, "綾女さん！"),
             Say(O, "S5……。"),
             Say(O, "S1……ごめんなさい。"),
             Say(R, "S7ふふ……/S1それでいいのよ。"),
             Hide(R),
             Hide(A),
             Hide(O),
         }}},
        {308,
         {{
             Show(O, 32),
             Say(O, "月が沈めば、/朝が来てしまう。"),
             Show(A, 226),
             Say(A, "朝が来るのが、/こわいの？"),
             Say(O, "朝が来れば、/みんな帰ってしまう。/わたしを置いて。"),
             Say(O, "いつも、そうだった。"),
             Say(A, "わたしは、/帰っても、また来るよ。"),
             Say(O, "S2……S1うそ。"),
             Change(A, 227),
             Say(A, "うそじゃない！/次の夜も、その次も、/きっと会いに来る！"),
             Say(O, "S5……。"),
             Change(O, 33),
             Say(O, "影の声が、/頭の中で/ひびいているの。"),
             Say(O, "あの子を倒せ、/夜を守れって。"),
             Say(A, "そんな声、/わたしが/吹きとばしてあげる！"),
             Say(O, "S2……S1お願い。/わたしを、/止めて。"),
             Say(A, "まかせて！"),
             Say(O, "S5いくわよ……！"),
             Say(A, "S0うん！"),
             Hide(A),
             Hide(O),
         }}},
        {309,
         {{
             Show(A, 226),
             Say(A, "はあ、はあ……。"),
             Say(O, "S3……S1ありがとう。"),
             Change(A, 227),
             Say(A, "綾女さん！/だいじょうぶ？"),
             Say(O, "ええ。/影の声は、/もう聞こえないわ。"),
             Hide(A),
         }}},
        // The closing: its first 53 steps are shared, then it ends by the kind
        // of game; akari stays on screen.
        {310,
         {{
              Show(A, 225),
              Say(A, "……綾女さん。"),
              Say(A, "よかった。/元にもどったんだね。"),
              Show(O, 31),
              Say(O, "ええ。/長い夢を/見ていた気がするわ。"),
              Say(O, "ずっと、/一人ぼっちの夢。"),
              Say(O, "でも、/あなたの声が/とどいたの。"),
              Say(A, "えへへ……。"),
              Say(A, "みんなも、/きっと待ってるよ。"),
              Change(A, 234),
              Say(A, "ねえ、/月を返してくれる？"),
              Say(A, "町のみんなを、/起こしてあげたいの。"),
              Say(O, "……ええ。"),
              Say(O, "月は、/みんなのものだものね。"),
              Say(O, "S2見ていて。/S1いま、空に返すわ。"),
              Change(A, 225),
              Say(A, "わあ……！"),
              Say(A, "月が、/のぼっていく……。"),
              Say(O, "S3きれい……。"),
              Say(O, "月って、こんなに/きれいだったのね。"),
              Hide(O),
              Pause(60),
              Say(A, "S8……S1夜が、明けていく。"),
              Say(A, "朝だ……！"),
              Change(A, 234),
              Say(A, "綾女さん、/いっしょに見よう。"),
              Pause(60),
              Say(A, "……あれ？/綾女さん？"),
              Change(A, 235),
          },
          {
              Show(O, 31),
              Say(O, "ここよ。"),
              Say(O, "わたしは、/ここにいるわ。"),
              Say(A, "よかった……！/いなくなったかと/思った。"),
              Say(A, "S9えへへ。"),
              Hide(O),
              Say(A, "さあ、帰ろう。/みんなが/待ってるよ！"),
              Say(A, "S0おはよう、/S1綾女さん！"),
          },
          {
              Show(O, 32),
              Say(O, "……ところで。"),
              Say(O, "今のは、/練習だったのよね？"),
              Change(A, 232),
              Say(A, "S0えっ？"),
              Change(O, 31),
              Say(O, "本番では、/もっと手強いわよ。"),
              Say(O, "ふふ。/待っているわ。"),
              Change(A, 233),
              Say(A, "うう……/がんばります。"),
              Hide(O),
              Pause(180),
              Change(A, 235),
              Say(A, "さあ、帰ろう。/みんなが/待ってるよ！"),
              Change(A, 234),
              Say(A, "S0次は、/本番でね！"),
          }}},
    };
    // The reference is to the static table, so callers must not expect a fresh copy.
    return scripts;
}

// Utf8ToCp932 returns a temporary string that lasts until the end of this statement, so the
// pointer given to the CBalloon constructor is valid only during that call.
CBalloon* NewBalloon(int place, const char* utf8) {
    return new CBalloon(place, Utf8ToCp932(utf8).c_str());
}

// Appends steps in phrase order. Show and Hide add no wait, so a run of them all happens in one
// frame. Say and Both each end with waits, so a dialogue advances one spoken line per dismissed
// balloon. Pause is the only wait measured in frames.
void AppendScript(CDialogue& d, const Script& script) {
    for (const Phrase& p : script) {
        switch (p.kind) {
        case Phrase::SHOW:
            // For example, Show(O, 57) enters a portrait at place 9 into GROUP_EFFECT and stores
            // it in slot 2.
            d.AddObject(new CPortrait(p.nPlace, p.nValue), GROUP_EFFECT, PortraitSlot(p.nPlace));
            break;
        case Phrase::CHANGE:
            // The old portrait fades out while the new one fades in.
            d.AddVanish(PortraitSlot(p.nPlace));
            // The add comes after the vanish. Reversed, the new portrait would first overwrite
            // slot 2 and then be the one told to vanish, leaving the old one on screen.
            d.AddObject(new CPortrait(p.nPlace, p.nValue), GROUP_EFFECT, PortraitSlot(p.nPlace));
            break;
        case Phrase::HIDE:
            // There is no wait after this, so the fade runs on its own while the following phrases
            // play.
            d.AddVanish(PortraitSlot(p.nPlace));
            break;
        case Phrase::SAY:
            // The balloon's slot is the speaker's balloon slot. For example, Say(O, ...) stores
            // the balloon in slot 3 and the wait below watches slot 3.
            d.AddObject(NewBalloon(p.nPlace, p.pText), GROUP_EFFECT, BalloonSlot(p.nPlace));
            // Waits on the slot just filled, so the next phrase starts only once this balloon is
            // gone.
            d.AddWaitAlive(BalloonSlot(p.nPlace));
            break;
        case Phrase::SAY_BOTH:
            // Both balloons are added before either wait, so they appear in the same frame. For
            // example, Both(A, ..., L, ...) fills slots 1 and 5.
            d.AddObject(NewBalloon(p.nPlace, p.pText), GROUP_EFFECT, BalloonSlot(p.nPlace));
            d.AddObject(NewBalloon(p.nPlace2, p.pText2), GROUP_EFFECT, BalloonSlot(p.nPlace2));
            d.AddWaitAlive(BalloonSlot(p.nPlace));
            // Runs after the first wait, so play resumes only when both balloons are gone, in
            // whichever order they go.
            d.AddWaitAlive(BalloonSlot(p.nPlace2));
            break;
        case Phrase::PAUSE:
            // For example, Pause(60) becomes one wait of 60 Update calls, as counted in
            // CDialogue::Update.
            d.AddWaitFrames(p.nValue);
            break;
        }
    }
}

} // namespace

// With an unknown id nothing is appended, so the dialogue's first Update finds no step and kills
// it. The second append picks the ending from bNormalMode; for ids without endings either choice
// is an empty list.
void BuildDialogueSteps(CDialogue& dialogue, int id, bool bNormalMode) {
    const auto& scripts = Scripts();
    auto it = scripts.find(id);
    if (it == scripts.end()) return;
    AppendScript(dialogue, it->second.steps);
    AppendScript(dialogue, bNormalMode ? it->second.normalEnd : it->second.practiceEnd);
}

// The steps are built before the dialogue is entered into the object manager, so its first Update
// already sees the full list. bNormalMode is read now, at creation, so a later change does not
// affect a dialogue already made. The returned CObj handle shares the dialogue with the handle
// entered into GROUP_EFFECT.
CHandle<CObj> CreateDialogue(int id) {
    auto* dialogue = new CDialogue;
    CHandle<CDialogue> handle(dialogue);
    BuildDialogueSteps(*dialogue, id, g_pApp->bNormalMode);
    g_pApp->objManager.AddHandle(handle, GROUP_EFFECT);
    return CHandle<CObj>(handle);
}

// Built once by an immediately invoked lambda, taking the map's ascending key order; ids whose
// scripts are all empty would still be listed, since every key is copied.
const std::vector<int>& GetDialogueIds() {
    static const std::vector<int> ids = [] {
        std::vector<int> out;
        for (const auto& [id, script] : Scripts())
            out.push_back(id);
        return out;
    }();
    return ids;
}

// Collects texts once, in ascending id order, then steps, normalEnd and practiceEnd, with pText
// before pText2 within each phrase. Duplicates are matched by content, not by pointer, and the
// first pointer is kept. For example, "……よし。" is said in both 101 and 202 but listed once, from
// 101, and the closing line shared by both endings of 310 is listed once.
const std::vector<const char*>& GetDialogueTexts() {
    static const std::vector<const char*> texts = [] {
        std::vector<const char*> out;
        std::set<std::string> seen;
        auto add = [&](const char* t) {
            // Null pointers from phrases without text are skipped. insert's second member is true
            // only for a string not seen before.
            if (t && seen.insert(t).second) out.push_back(t);
        };
        for (const auto& [id, script] : Scripts())
            for (const Script* s : {&script.steps, &script.normalEnd, &script.practiceEnd})
                for (const Phrase& p : *s) {
                    add(p.pText);
                    add(p.pText2);
                }
        return out;
    }();
    return texts;
}
