#include "game/framework/sprite_def.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// The reader's messages are Shift-JIS (CP932) text like every other text of
// the game; each byte string is given with its reading above it.
// "spd読み込みエラー:"
constexpr char kSpdErrorPrefix[] = "spd\223\307\202\335\215\236\202\335\203G\203\211\201[:";
// "行目) "
constexpr char kSpdErrorLine[] = "\215s\226\332) ";
// "elの引数は7個である必要があります。"
constexpr char kElFieldCount[] = "el\202\314\210\370\220\224\202\3157\214\302\202\305\202\240\202\351\225K"
                                 "\227v\202\252\202\240\202\350\202\334\202\267\201B";
// "同じエレメント(ID:%d)が二重に定義されました。"
constexpr char kElDouble[] =
    "\223\257\202\266\203G\203\214\203\201\203\223\203g(ID:%d)\202\252\223\361\217d\202\311\222\350\213`"
    "\202\263\202\352\202\334\202\265\202\275\201B";
// "エレメント(ID:%d)の領域がビットマップからハミでてます。"
constexpr char kElOutside[] =
    "\203G\203\214\203\201\203\223\203g(ID:%d)\202\314\227\314\210\346\202\252\203r\203b\203g\203}"
    "\203b\203v\202\251\202\347\203n\203~\202\305\202\304\202\334\202\267\201B";
// "etの引数は6個である必要があります。"
constexpr char kEtFieldCount[] = "et\202\314\210\370\220\224\202\3156\214\302\202\305\202\240\202\351\225K"
                                 "\227v\202\252\202\240\202\350\202\334\202\267\201B";
// "未定義のエレメント(ID:%d)にet(エレメント変換)が指定されました。"
constexpr char kEtUndefined[] = "\226\242\222\350\213`\202\314\203G\203\214\203\201\203\223\203g(ID:%d)"
                                "\202\311et(\203G\203\214\203\201\203\223\203g\225\317\212\267)"
                                "\202\252\216w\222\350\202\263\202\352\202\334\202\265\202\275\201B";
// "ecの引数は5個以上である必要があります。"
constexpr char kEcFieldCount[] = "ec\202\314\210\370\220\224\202\3155\214\302\210\310\217\343\202\305\202\240"
                                 "\202\351\225K\227v\202\252\202\240\202\350\202\334\202\267\201B";
// "予期しない場所でデータが切れました。"
constexpr char kEcCutShort[] = "\227\134\212\372\202\265\202\310\202\242\217\352\217\212\202\305\203f\201["
                               "\203^\202\252\220\330\202\352\202\334\202\265\202\275\201B";
// "未定義のエレメント(ID:%d)にec(衝突エリア)が指定されました。"
constexpr char kEcUndefined[] =
    "\226\242\222\350\213`\202\314\203G\203\214\203\201\203\223\203g(ID:%d)\202\311ec("
    "\217\325\223\313\203G\203\212\203A)\202\252\216w\222\350\202\263\202\352\202\334\202\265\202\275\201B";
// "spの引数は3個以上である必要があります。"
constexpr char kSpFieldCount[] = "sp\202\314\210\370\220\224\202\3153\214\302\210\310\217\343\202\305\202\240"
                                 "\202\351\225K\227v\202\252\202\240\202\350\202\334\202\267\201B";
// "未定義のエレメント(ID:%d)がシーケンス中に現れました。"
constexpr char kSpUndefined[] =
    "\226\242\222\350\213`\202\314\203G\203\214\203\201\203\223\203g(ID:%d)\202\252\203V\201["
    "\203P\203\223\203X\222\206\202\311\214\273\202\352\202\334\202\265\202\275\201B";
// "スプライトシーケンス(ID:%d)が二重に定義されました。"
constexpr char kSpDouble[] =
    "\203X\203v\203\211\203C\203g\203V\201[\203P\203\223\203X(ID:%d)"
    "\202\252\223\361\217d\202\311\222\350\213`\202\263\202\352\202\334\202\265\202\275\201B";
// "elの列数(%d)は1以上である必要があります。"
constexpr char kElBadColumns[] = "el\202\314\227\361\220\224(%d)"
                                 "\202\3151\210\310\217\343\202\305\202\240\202\351\225K\227v\202\252\202\240"
                                 "\202\350\202\334\202\267\201B";
// "エレメント(ID:%d)の指定が範囲外です。"
constexpr char kElementIdRange[] = "\203G\203\214\203\201\203\223\203g(ID:%d)"
                                   "\202\314\216w\222\350\202\252\224\315\210\315\212O\202\305\202\267\201B";
// "スプライトシーケンス(ID:%d)の番号が範囲外です。"
constexpr char kSequenceIdRange[] =
    "\203X\203v\203\211\203C\203g\203V\201[\203P\203\223\203X(ID:%d)"
    "\202\314\224\324\215\206\202\252\224\315\210\315\212O\202\305\202\267\201B";
// "etの値が範囲外です。"
constexpr char kEtValueRange[] = "et\202\314\222l\202\252\224\315\210\315\212O\202\305\202\267\201B";

std::string FormatId(const char* format, std::int64_t id) {
    char buf[256];
    std::snprintf(buf, sizeof buf, format, static_cast<int>(id));
    return buf;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string ErrorLine(const std::string& path, int lineNumber, const std::string& detail) {
    return std::string(kSpdErrorPrefix) + path + "(" + std::to_string(lineNumber) + kSpdErrorLine + detail +
           "\r\n";
}

// A sequence line's ids (checked against the table already) become sequence
// `seq`, unless a table defined it before.
void SetSequence(std::vector<CSpriteSequence>& sequences, const CSpriteDefSource& source, std::int32_t seq,
                 std::vector<std::int32_t>&& ids, std::int32_t looper, int lineNumber,
                 const DebugTextSink& sink) {
    if (sequences.size() <= static_cast<std::size_t>(seq))
        sequences.resize(static_cast<std::size_t>(seq) + 1);
    CSpriteSequence& s = sequences[static_cast<std::size_t>(seq)];
    if (s.bValid) {
        if (sink) sink(ErrorLine(source.path, lineNumber, FormatId(kSpDouble, seq)));
        return;
    }
    s.Set(source.nTable, std::move(ids), looper);
}

class CSpdReader {
public:
    CSpdReader(const CSpriteDefSource& source, std::vector<CSpriteElement>& elements,
               std::vector<CSpriteSequence>& sequences, const DebugTextSink& sink)
        : source_(source), elements_(elements), sequences_(&sequences), sink_(sink) {}
    // Read ahead: error lines and sequences go to `steps` in line order.
    CSpdReader(const CSpriteDefSource& source, std::vector<CSpriteElement>& elements,
               std::vector<CSpriteDefReading::Step>& steps)
        : source_(source), elements_(elements), steps_(&steps), sink_(kNoSink) {}

    void ReadLine(const std::string& line, int lineNumber) { ReadFields(SplitSpdLine(line), lineNumber); }

    void ReadFields(const std::vector<std::string>& f, int lineNumber) {
        lineNumber_ = lineNumber;
        if (f.empty()) return; // a split line has one field at least
        const std::string& word = f[0];
        // The first of these the command word contains decides what the line is.
        if (word.find('#') != std::string::npos) return;
        if (word.find("el") != std::string::npos)
            DefineElements(f);
        else if (word.find("et") != std::string::npos)
            TransformElements(f);
        else if (word.find("ec") != std::string::npos)
            SetHitCircles(f);
        else if (word.find("sp") != std::string::npos)
            DefineSequence(f);
    }

private:
    void Error(const std::string& detail) {
        if (steps_) {
            CSpriteDefReading::Step step;
            step.error = ErrorLine(source_.path, lineNumber_, detail);
            steps_->push_back(std::move(step));
            return;
        }
        if (!sink_) return;
        sink_(ErrorLine(source_.path, lineNumber_, detail));
    }

    // id0 .. id0 + count - 1 must be element ids a table may hold.
    bool CheckElementRange(std::int64_t id0, std::int64_t count) {
        if (id0 < 0 || id0 > kMaxSpriteElementId) {
            Error(FormatId(kElementIdRange, id0));
            return false;
        }
        std::int64_t last = id0 + count - 1;
        if (last > kMaxSpriteElementId) {
            Error(FormatId(kElementIdRange,
                           std::min<std::int64_t>(last, std::numeric_limits<std::int32_t>::max())));
            return false;
        }
        return true;
    }

    CSpriteElement* ValidElement(std::int64_t id) {
        if (id < 0 || id >= static_cast<std::int64_t>(elements_.size())) return nullptr;
        CSpriteElement& e = elements_[static_cast<std::size_t>(id)];
        return e.bValid ? &e : nullptr;
    }

    void DefineElements(const std::vector<std::string>& f) {
        if (f.size() != 8) {
            Error(kElFieldCount);
            return;
        }
        std::int64_t id0 = ParseSpdInt(f[1]);
        std::int64_t count = ParseSpdInt(f[2]);
        std::int64_t x0 = ParseSpdInt(f[3]);
        std::int64_t y0 = ParseSpdInt(f[4]);
        std::int32_t w = ParseSpdInt(f[5]);
        std::int32_t h = ParseSpdInt(f[6]);
        std::int64_t cols = ParseSpdInt(f[7]);
        if (count <= 0) return;
        if (cols <= 0) {
            Error(FormatId(kElBadColumns, cols));
            return;
        }
        if (!CheckElementRange(id0, count)) return;
        if (elements_.size() < static_cast<std::size_t>(id0 + count))
            elements_.resize(static_cast<std::size_t>(id0 + count));
        const float imageW = static_cast<float>(source_.nImageWidth);
        const float imageH = static_cast<float>(source_.nImageHeight);
        for (std::int64_t i = 0; i < count; ++i) {
            std::int64_t id = id0 + i;
            CSpriteElement& e = elements_[static_cast<std::size_t>(id)];
            if (e.bValid) {
                Error(FormatId(kElDouble, id));
                continue;
            }
            std::int64_t left = x0 + (i % cols) * w;
            std::int64_t top = y0 + (i / cols) * h;
            std::int64_t right = left + w;
            std::int64_t bottom = top + h;
            e.fU0 = static_cast<float>(left) / imageW;
            e.fU1 = static_cast<float>(right) / imageW;
            e.fV0 = static_cast<float>(top) / imageH;
            e.fV1 = static_cast<float>(bottom) / imageH;
            e.nWidth = w;
            e.nHeight = h;
            e.fCenterX = static_cast<float>(w) * 0.5f;
            e.fCenterY = static_cast<float>(h) * 0.5f;
            e.fScaleX = 1.0f;
            e.fScaleY = 1.0f;
            auto inside = [](float t) { return t >= 0.0f && t <= 1.0f; }; // also false for NaN
            // An image without a size (one that failed to decode) holds no element.
            e.bValid = source_.nImageWidth > 0 && source_.nImageHeight > 0 && inside(e.fU0) &&
                       inside(e.fU1) && inside(e.fV0) && inside(e.fV1);
            if (!e.bValid) Error(FormatId(kElOutside, id));
        }
    }

    void TransformElements(const std::vector<std::string>& f) {
        if (f.size() != 7) {
            Error(kEtFieldCount);
            return;
        }
        std::int64_t id0 = ParseSpdInt(f[1]);
        std::int64_t count = ParseSpdInt(f[2]);
        double values[4] = {ParseSpdDecimal(f[3]), ParseSpdDecimal(f[4]), ParseSpdDecimal(f[5]),
                            ParseSpdDecimal(f[6])};
        if (count <= 0) return;
        if (!CheckElementRange(id0, count)) return;
        for (double v : values) {
            if (!std::isfinite(v) || std::fabs(v) > kMaxTransformValue) {
                Error(kEtValueRange);
                return;
            }
        }
        const float cx = static_cast<float>(values[0]);
        const float cy = static_cast<float>(values[1]);
        const float sx = static_cast<float>(values[2]);
        const float sy = static_cast<float>(values[3]);
        for (std::int64_t id = id0; id < id0 + count; ++id) {
            CSpriteElement* e = ValidElement(id);
            if (!e) {
                Error(FormatId(kEtUndefined, id));
                continue;
            }
            const float width = static_cast<float>(e->nWidth) * sx;
            const float height = static_cast<float>(e->nHeight) * sy;
            if (!FitsInt(width) || !FitsInt(height)) {
                Error(kEtValueRange);
                continue;
            }
            e->fCenterX = cx * sx;
            e->fCenterY = cy * sy;
            e->nWidth = static_cast<std::int32_t>(width);
            e->nHeight = static_cast<std::int32_t>(height);
            e->fScaleX = sx;
            e->fScaleY = sy;
            const float r = std::min(sx, sy);
            for (int k = 0; k < e->hitCircles.nCount; ++k) {
                CHitCircle& c = e->hitCircles.circle[k];
                c.fX *= sx;
                c.fY *= sy;
                c.fR *= r;
            }
        }
    }

    void SetHitCircles(const std::vector<std::string>& f) {
        if (f.size() < 6) {
            Error(kEcFieldCount);
            return;
        }
        const std::size_t given = std::min<std::size_t>(f.size() - 3, 3 * CHitCircleSet::kMaxCircles);
        if (given % 3 != 0) {
            Error(kEcCutShort);
            return;
        }
        std::int64_t id0 = ParseSpdInt(f[1]);
        std::int64_t count = ParseSpdInt(f[2]);
        if (count <= 0) return;
        if (!CheckElementRange(id0, count)) return;
        const int circles = static_cast<int>(given / 3);
        std::int32_t xyr[3 * CHitCircleSet::kMaxCircles];
        for (std::size_t k = 0; k < given; ++k)
            xyr[k] = ParseSpdInt(f[3 + k]);
        // A single circle on the centre looks the same at every angle.
        const bool rotates = !(circles == 0 || (circles == 1 && xyr[0] == 0 && xyr[1] == 0));
        for (std::int64_t id = id0; id < id0 + count; ++id) {
            CSpriteElement* e = ValidElement(id);
            if (!e) {
                Error(FormatId(kEcUndefined, id));
                continue;
            }
            const float r = std::min(e->fScaleX, e->fScaleY);
            CHitCircleSet& set = e->hitCircles;
            set = CHitCircleSet{};
            set.nCount = circles;
            for (int k = 0; k < circles; ++k) {
                set.circle[k].fX = static_cast<float>(xyr[3 * k]) * e->fScaleX;
                set.circle[k].fY = static_cast<float>(xyr[3 * k + 1]) * e->fScaleY;
                set.circle[k].fR = static_cast<float>(xyr[3 * k + 2]) * r;
            }
            set.bRotates = rotates;
        }
    }

    void DefineSequence(const std::vector<std::string>& f) {
        if (f.size() < 4) {
            Error(kSpFieldCount);
            return;
        }
        std::int32_t seq = ParseSpdInt(f[1]);
        std::int32_t looper = ParseSpdInt(f[2]);
        if (seq < 0 || seq > kMaxSpriteSequenceId) {
            Error(FormatId(kSequenceIdRange, seq));
            return;
        }
        std::vector<std::int32_t> ids;
        for (std::size_t k = 3; k < f.size(); ++k) {
            std::int32_t id = ParseSpdInt(f[k]);
            if (!ValidElement(id)) {
                Error(FormatId(kSpUndefined, id));
                break;
            }
            ids.push_back(id);
        }
        if (steps_) {
            CSpriteDefReading::Step step;
            step.nSequence = seq;
            step.nLooper = looper;
            step.ids = std::move(ids);
            step.nLine = lineNumber_;
            steps_->push_back(std::move(step));
            return;
        }
        SetSequence(*sequences_, source_, seq, std::move(ids), looper, lineNumber_, sink_);
    }

    static bool FitsInt(float v) {
        // Largest float below 2^31, and -2^31 itself.
        return v > -2147483904.0f && v < 2147483648.0f;
    }

    static constexpr double kMaxTransformValue = 65536.0;

    static inline const DebugTextSink kNoSink;

    const CSpriteDefSource& source_;
    std::vector<CSpriteElement>& elements_;
    std::vector<CSpriteSequence>* sequences_ = nullptr;
    std::vector<CSpriteDefReading::Step>* steps_ = nullptr;
    const DebugTextSink& sink_;
    int lineNumber_ = 0;
};

} // namespace

void CSpriteSequence::Set(int table, const std::vector<std::int32_t>& ids, int looper) {
    if (&ids != &Seq) {
        Seq.clear();
        Seq.insert(Seq.end(), ids.begin(), ids.end()); // into the room the sequence had
    }
    Set(table, std::move(Seq), looper);
}

void CSpriteSequence::Set(int table, std::vector<std::int32_t>&& ids, int looper) {
    TableID = table;
    if (&ids != &Seq) Seq = std::move(ids);
    SeqLen = 0;
    if (Seq.empty()) {
        bValid = false;
        return;
    }
    SeqLen = static_cast<std::int32_t>(Seq.size());
    if (looper < 0)
        Looper = -1;
    else if (looper < SeqLen)
        Looper = looper;
    else
        Looper = SeqLen - 1;
    bValid = true;
}

int CSpriteSequence::GetElementId(int frame) const {
    if (frame < 0 || SeqLen <= 0) return -1;
    if (frame < SeqLen) return Seq[static_cast<std::size_t>(frame)];
    return Seq[0];
}

int CSpriteSequence::NextFrame(int frame) const {
    if (frame < 0) return -1;
    if (frame + 1 < SeqLen) return frame + 1;
    return Looper;
}

std::string CSpriteSequence::Dump() const {
    if (!bValid) return "[invalid]";
    char buf[64];
    std::snprintf(buf, sizeof buf, "[TableID:%2d/SeqLen:%3d/Looper:%3d/Seq:", TableID, SeqLen, Looper);
    std::string text = buf;
    for (std::int32_t id : Seq) {
        std::snprintf(buf, sizeof buf, "%3d,", id);
        text += buf;
    }
    text += "<end>]";
    return text;
}

std::vector<std::string> SplitSpdText(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            // The last line counts only when it holds something.
            lines.emplace_back(text.substr(start));
            break;
        }
        std::size_t stop = end;
        if (stop > start && text[stop - 1] == '\r') --stop;
        lines.emplace_back(text.substr(start, stop - start));
        start = end + 1;
    }
    return lines;
}

bool ReadSpdTextLines(const std::filesystem::path& file, std::vector<std::string>& lines) {
    lines.clear();
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) return false;
    std::string text;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
        text.append(buf, n);
    // A folder opens, but reading it fails.
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed) return false;
    lines = SplitSpdText(text);
    return true;
}

std::vector<std::string> SplitSpdLine(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) {
            fields.emplace_back(line.substr(start));
            return fields;
        }
        fields.emplace_back(line.substr(start, comma - start));
        start = comma + 1;
    }
}

std::int32_t ParseSpdInt(std::string_view field) {
    std::size_t i = 0;
    while (i < field.size() && IsBlank(field[i]))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; i < field.size() && IsDigit(field[i]); ++i) {
        value = value * 10 + (field[i] - '0');
        if (value > limit) value = limit; // saturate; the sign decides below
    }
    if (negative) return static_cast<std::int32_t>(-value);
    return static_cast<std::int32_t>(std::min<std::int64_t>(value, limit - 1));
}

double ParseSpdDecimal(std::string_view field) {
    std::size_t i = 0;
    while (i < field.size() && IsBlank(field[i]))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    // The longest run of digits, a point, digits and an exponent.
    const std::size_t begin = i;
    std::size_t digits = 0;
    for (; i < field.size() && IsDigit(field[i]); ++i)
        ++digits;
    if (i < field.size() && field[i] == '.') {
        ++i;
        for (; i < field.size() && IsDigit(field[i]); ++i)
            ++digits;
    }
    if (digits == 0) return 0.0;
    std::size_t end = i;
    if (i < field.size() && (field[i] == 'e' || field[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < field.size() && (field[j] == '+' || field[j] == '-')) ++j;
        if (j < field.size() && IsDigit(field[j])) {
            while (j < field.size() && IsDigit(field[j]))
                ++j;
            end = j;
        }
    }
    double value = 0.0;
    auto result =
        std::from_chars(field.data() + begin, field.data() + end, value, std::chars_format::general);
    if (result.ec != std::errc()) return std::numeric_limits<double>::quiet_NaN();
    return negative ? -value : value;
}

void ReadSpriteDefinition(const std::vector<std::string>& lines, const CSpriteDefSource& source,
                          std::vector<CSpriteElement>& elements, std::vector<CSpriteSequence>& sequences,
                          const DebugTextSink& sink) {
    CSpdReader reader(source, elements, sequences, sink);
    for (std::size_t i = 0; i < lines.size(); ++i)
        reader.ReadLine(lines[i], static_cast<int>(i) + 1);
}

void ReadSpriteDefinition(const std::vector<std::vector<std::string>>& fields, const CSpriteDefSource& source,
                          std::vector<CSpriteElement>& elements, std::vector<CSpriteSequence>& sequences,
                          const DebugTextSink& sink) {
    CSpdReader reader(source, elements, sequences, sink);
    for (std::size_t i = 0; i < fields.size(); ++i)
        reader.ReadFields(fields[i], static_cast<int>(i) + 1);
}

CSpriteDefReading ReadSpriteDefinitionAhead(const std::vector<std::vector<std::string>>& fields,
                                            const std::string& path, int imageWidth, int imageHeight) {
    CSpriteDefReading reading;
    reading.nImageWidth = imageWidth;
    reading.nImageHeight = imageHeight;
    CSpriteDefSource source;
    source.path = path;
    source.nImageWidth = imageWidth;
    source.nImageHeight = imageHeight;
    CSpdReader reader(source, reading.elements, reading.steps);
    for (std::size_t i = 0; i < fields.size(); ++i)
        reader.ReadFields(fields[i], static_cast<int>(i) + 1);
    return reading;
}

void ApplySpriteDefinition(CSpriteDefReading& reading, const CSpriteDefSource& source,
                           std::vector<CSpriteElement>& elements, std::vector<CSpriteSequence>& sequences,
                           const DebugTextSink& sink) {
    elements = std::move(reading.elements);
    for (CSpriteDefReading::Step& step : reading.steps) {
        if (!step.error.empty()) {
            if (sink) sink(step.error);
            continue;
        }
        SetSequence(sequences, source, step.nSequence, std::move(step.ids), step.nLooper, step.nLine, sink);
    }
}

void InvalidateTableSequences(std::vector<CSpriteSequence>& sequences, int table) {
    for (CSpriteSequence& s : sequences) {
        if (s.TableID == table) s.bValid = false;
    }
}
