// Draws every image of the launcher's skin into a folder: flat blue-and-white
// shapes, state strips stacked top to bottom, Chinese captions set in a CJK
// face. Run at build time; the folder is then zipped with the layouts.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

QString g_out;
int g_failures = 0;

const QColor kBlueDark(0x1F, 0x5F, 0xA8);
const QColor kBlue(0x2D, 0x7B, 0xD8);
const QColor kBlueLight(0x5A, 0xA0, 0xEA);
const QColor kPale(0xEA, 0xF3, 0xFC);
const QColor kBorder(0x2A, 0x5F, 0x9E);
const QColor kRed(0xE0, 0x3C, 0x31);
const QColor kGreen(0x3C, 0xB3, 0x4A);
const QColor kOrange(0xF5, 0x8A, 0x1F);

QImage Canvas(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return img;
}

QFont Face(int px, bool bold = false) {
    QFont f;
    f.setFamilies({"WenQuanYi Micro Hei", "Noto Sans CJK SC", "WenQuanYi Zen Hei", "Droid Sans Fallback"});
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

void Save(const QImage& img, const QString& name, const char* format = "PNG") {
    QString path = g_out + "/" + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!img.save(path, format)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        ++g_failures;
    }
}

void Begin(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
}

// Vertical strip of `states` cells, each drawn by `cell`.
QImage Strip(int w, int h, int states, const std::function<void(QPainter&, QRectF, int)>& cell) {
    QImage img = Canvas(w, h * states);
    QPainter p(&img);
    Begin(p);
    for (int s = 0; s < states; ++s) {
        p.save();
        cell(p, QRectF(0, h * s, w, h), s);
        p.restore();
    }
    return img;
}

QImage Single(int w, int h, const std::function<void(QPainter&, QRectF)>& draw) {
    QImage img = Canvas(w, h);
    QPainter p(&img);
    Begin(p);
    draw(p, QRectF(0, 0, w, h));
    return img;
}

void RoundFill(QPainter& p, QRectF r, qreal radius, const QBrush& brush,
               const QColor& pen = Qt::transparent) {
    p.setBrush(brush);
    p.setPen(pen.alpha() ? QPen(pen, 1) : Qt::NoPen);
    if (pen.alpha()) r.adjust(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(r, radius, radius);
}

QLinearGradient Vert(QRectF r, QColor a, QColor b) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    return g;
}

enum Glyph {
    Menu,
    Minimize,
    Maximize,
    Restore,
    Close,
    Back,
    Forward,
    Refresh,
    Stop,
    Search,
    Gear,
    Bell,
    Plus,
    Play,
    Pad,
    Fire,
    Disk,
    Globe,
    Window
};

void DrawGlyph(QPainter& p, QRectF box, Glyph g, QColor c, qreal width = 1.6) {
    p.save();
    QPen pen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPointF m = box.center();
    qreal s = std::min(box.width(), box.height()) / 2;
    switch (g) {
    case Menu:
        for (int i = -1; i <= 1; ++i)
            p.drawLine(QPointF(m.x() - s * .7, m.y() + i * s * .45),
                       QPointF(m.x() + s * .7, m.y() + i * s * .45));
        break;
    case Minimize:
        p.drawLine(QPointF(m.x() - s * .6, m.y() + s * .3), QPointF(m.x() + s * .6, m.y() + s * .3));
        break;
    case Maximize:
        p.drawRect(QRectF(m.x() - s * .55, m.y() - s * .5, s * 1.1, s));
        break;
    case Restore:
        p.drawRect(QRectF(m.x() - s * .6, m.y() - s * .25, s * .9, s * .8));
        p.drawPolyline(
            QPolygonF({QPointF(m.x() - s * .3, m.y() - s * .25), QPointF(m.x() - s * .3, m.y() - s * .6),
                       QPointF(m.x() + s * .6, m.y() - s * .6), QPointF(m.x() + s * .6, m.y() + s * .25),
                       QPointF(m.x() + s * .3, m.y() + s * .25)}));
        break;
    case Close:
        p.drawLine(QPointF(m.x() - s * .5, m.y() - s * .5), QPointF(m.x() + s * .5, m.y() + s * .5));
        p.drawLine(QPointF(m.x() + s * .5, m.y() - s * .5), QPointF(m.x() - s * .5, m.y() + s * .5));
        break;
    case Back:
    case Forward: {
        qreal d = g == Back ? -1 : 1;
        p.drawLine(QPointF(m.x() - d * s * .6, m.y()), QPointF(m.x() + d * s * .6, m.y()));
        p.drawPolyline(
            QPolygonF({QPointF(m.x() + d * s * .1, m.y() - s * .5), QPointF(m.x() + d * s * .6, m.y()),
                       QPointF(m.x() + d * s * .1, m.y() + s * .5)}));
        break;
    }
    case Refresh: {
        QRectF arc(m.x() - s * .6, m.y() - s * .6, s * 1.2, s * 1.2);
        p.drawArc(arc, 30 * 16, 290 * 16);
        QPointF tip(m.x() + s * .52, m.y() - s * .3);
        p.drawPolyline(QPolygonF({tip + QPointF(-s * .35, -s * .05), tip, tip + QPointF(s * .02, -s * .38)}));
        break;
    }
    case Stop:
        p.drawRect(QRectF(m.x() - s * .5, m.y() - s * .5, s, s));
        p.drawLine(QPointF(m.x() - s * .25, m.y() - s * .25), QPointF(m.x() + s * .25, m.y() + s * .25));
        p.drawLine(QPointF(m.x() + s * .25, m.y() - s * .25), QPointF(m.x() - s * .25, m.y() + s * .25));
        break;
    case Search:
        p.drawEllipse(QPointF(m.x() - s * .15, m.y() - s * .15), s * .45, s * .45);
        p.drawLine(QPointF(m.x() + s * .18, m.y() + s * .18), QPointF(m.x() + s * .6, m.y() + s * .6));
        break;
    case Gear:
        p.drawEllipse(m, s * .3, s * .3);
        for (int i = 0; i < 8; ++i) {
            qreal a = i * M_PI / 4;
            p.drawLine(m + QPointF(std::cos(a), std::sin(a)) * s * .5,
                       m + QPointF(std::cos(a), std::sin(a)) * s * .8);
        }
        p.drawEllipse(m, s * .55, s * .55);
        break;
    case Bell: {
        QPainterPath path;
        path.moveTo(m.x() - s * .6, m.y() + s * .4);
        path.quadTo(m.x() - s * .45, m.y() + s * .2, m.x() - s * .45, m.y() - s * .1);
        path.quadTo(m.x() - s * .45, m.y() - s * .65, m.x(), m.y() - s * .65);
        path.quadTo(m.x() + s * .45, m.y() - s * .65, m.x() + s * .45, m.y() - s * .1);
        path.quadTo(m.x() + s * .45, m.y() + s * .2, m.x() + s * .6, m.y() + s * .4);
        path.closeSubpath();
        p.drawPath(path);
        p.drawEllipse(QPointF(m.x(), m.y() + s * .6), s * .13, s * .13);
        break;
    }
    case Plus:
        p.drawLine(QPointF(m.x() - s * .55, m.y()), QPointF(m.x() + s * .55, m.y()));
        p.drawLine(QPointF(m.x(), m.y() - s * .55), QPointF(m.x(), m.y() + s * .55));
        break;
    case Play:
        p.setBrush(c);
        p.drawPolygon(QPolygonF({QPointF(m.x() - s * .35, m.y() - s * .55), QPointF(m.x() + s * .6, m.y()),
                                 QPointF(m.x() - s * .35, m.y() + s * .55)}));
        break;
    case Pad: {
        p.drawRoundedRect(QRectF(m.x() - s * .85, m.y() - s * .45, s * 1.7, s * .95), s * .4, s * .4);
        p.drawLine(QPointF(m.x() - s * .55, m.y()), QPointF(m.x() - s * .25, m.y()));
        p.drawLine(QPointF(m.x() - s * .4, m.y() - s * .15), QPointF(m.x() - s * .4, m.y() + s * .15));
        p.setBrush(c);
        p.drawEllipse(QPointF(m.x() + s * .35, m.y() - s * .08), s * .07, s * .07);
        p.drawEllipse(QPointF(m.x() + s * .52, m.y() + s * .1), s * .07, s * .07);
        break;
    }
    case Fire: {
        QPainterPath path;
        path.moveTo(m.x(), m.y() - s * .8);
        path.cubicTo(m.x() + s * .7, m.y() - s * .2, m.x() + s * .6, m.y() + s * .7, m.x(), m.y() + s * .7);
        path.cubicTo(m.x() - s * .6, m.y() + s * .7, m.x() - s * .7, m.y(), m.x() - s * .25, m.y() - s * .3);
        path.cubicTo(m.x() - s * .2, m.y(), m.x(), m.y() - s * .1, m.x(), m.y() - s * .8);
        p.drawPath(path);
        break;
    }
    case Disk:
        p.drawEllipse(m, s * .75, s * .75);
        p.drawEllipse(m, s * .2, s * .2);
        p.drawArc(QRectF(m.x() - s * .5, m.y() - s * .5, s, s), 100 * 16, 70 * 16);
        break;
    case Globe:
        p.drawEllipse(m, s * .75, s * .75);
        p.drawEllipse(m, s * .32, s * .75);
        p.drawLine(QPointF(m.x() - s * .75, m.y()), QPointF(m.x() + s * .75, m.y()));
        break;
    case Window:
        p.drawRoundedRect(QRectF(m.x() - s * .8, m.y() - s * .6, s * 1.6, s * 1.2), 2, 2);
        p.drawLine(QPointF(m.x() - s * .8, m.y() - s * .3), QPointF(m.x() + s * .8, m.y() - s * .3));
        break;
    }
    p.restore();
}

void Caption(QPainter& p, QRectF r, const QString& text, QColor c, int px, bool bold = false,
             int flags = Qt::AlignCenter) {
    p.save();
    p.setFont(Face(px, bold));
    p.setPen(c);
    p.drawText(r, flags, text);
    p.restore();
}

// Three 25-pixel caption-button states (normal, hot, pushed), 40 wide.
QImage CaptionButton(Glyph g, bool danger) {
    return Strip(40, 25, 3, [&](QPainter& p, QRectF r, int s) {
        if (s == 1) RoundFill(p, r.adjusted(2, 1, -2, -1), 3, danger ? kRed : QColor(255, 255, 255, 60));
        if (s == 2)
            RoundFill(p, r.adjusted(2, 1, -2, -1), 3, danger ? kRed.darker(125) : QColor(0, 0, 0, 50));
        DrawGlyph(p, QRectF(r.center().x() - 7, r.center().y() - 7, 14, 14), g, Qt::white, 1.7);
    });
}

// Small title-strip buttons: `states` cells of w x h.
QImage StripButton(int w, int h, Glyph g, bool danger, QColor glyph = Qt::white) {
    return Strip(w, h, 3, [&](QPainter& p, QRectF r, int s) {
        if (s == 1) RoundFill(p, r.adjusted(1, 1, -1, -1), 3, danger ? kRed : QColor(255, 255, 255, 70));
        if (s == 2)
            RoundFill(p, r.adjusted(1, 1, -1, -1), 3, danger ? kRed.darker(125) : QColor(0, 0, 0, 50));
        qreal g2 = std::min(w, h) * .5;
        DrawGlyph(p, QRectF(r.center().x() - g2 / 2, r.center().y() - g2 / 2, g2, g2), g,
                  s == 0 ? glyph : QColor(Qt::white), 1.5);
    });
}

// A text button in one state: 0 normal, 1 hot, 2 pushed, 3 disabled.
void TextButton(QPainter& p, QRectF r, int state, QColor base, const QString& text, int px, Glyph icon = Play,
                bool withIcon = false) {
    QColor top = base.lighter(125), bottom = base;
    if (state == 1) top = base.lighter(145), bottom = base.lighter(112);
    if (state == 2) top = base.darker(110), bottom = base.darker(118);
    if (state == 3) top = QColor(0xD6, 0xD6, 0xD6), bottom = QColor(0xBC, 0xBC, 0xBC);
    RoundFill(p, r.adjusted(0.5, 0.5, -0.5, -0.5), std::min(6.0, r.height() / 3), Vert(r, top, bottom),
              state == 3 ? QColor(0xA8, 0xA8, 0xA8) : bottom.darker(120));
    QRectF textRect = r;
    if (withIcon) {
        qreal g = r.height() * .42;
        QRectF box(r.left() + r.height() * .45, r.center().y() - g / 2, g, g);
        DrawGlyph(p, box, icon, Qt::white, 2.0);
        textRect.setLeft(box.right() + 2);
    }
    Caption(p, textRect, text, state == 3 ? QColor(0xF4, 0xF4, 0xF4) : QColor(Qt::white), px, true);
}

// 66 x 66 message icons: a warning triangle, a question mark, an error cross.
QImage MessageIcon(int kind) {
    return Single(66, 66, [&](QPainter& p, QRectF r) {
        QRectF c = r.adjusted(6, 6, -6, -6);
        if (kind == 0) {
            QPainterPath tri;
            tri.moveTo(c.center().x(), c.top() + 2);
            tri.lineTo(c.right(), c.bottom() - 4);
            tri.lineTo(c.left(), c.bottom() - 4);
            tri.closeSubpath();
            p.setPen(QPen(QColor(0xC7, 0x8A, 0x00), 1.5));
            p.setBrush(Vert(c, QColor(0xFF, 0xD8, 0x4D), QColor(0xF5, 0xB0, 0x00)));
            p.drawPath(tri);
            Caption(p, c.adjusted(0, 12, 0, 0), "!", QColor(0x40, 0x30, 0x00), 30, true);
        } else {
            QColor fill = kind == 1 ? kBlue : kRed;
            QRadialGradient g(c.center() - QPointF(8, 8), c.width() * .7);
            g.setColorAt(0, fill.lighter(135));
            g.setColorAt(1, fill);
            p.setPen(QPen(fill.darker(125), 1.5));
            p.setBrush(g);
            p.drawEllipse(c);
            if (kind == 1)
                Caption(p, c, "?", Qt::white, 34, true);
            else
                DrawGlyph(p, c.adjusted(12, 12, -12, -12), Close, Qt::white, 5);
        }
    });
}

void CheckBox(QPainter& p, QRectF r, bool checked) {
    RoundFill(p, r.adjusted(1, 1, -1, -1), 2, checked ? QBrush(kBlue) : QBrush(Qt::white),
              checked ? kBlueDark : QColor(0x8A, 0xA4, 0xC2));
    if (checked) {
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(
            QPolygonF({QPointF(r.left() + 4, r.center().y()), QPointF(r.left() + 7, r.bottom() - 4.5),
                       QPointF(r.right() - 3.5, r.top() + 4.5)}));
    }
}

void Radio(QPainter& p, QRectF r, bool selected) {
    p.setPen(QPen(selected ? kBlueDark : QColor(0x8A, 0xA4, 0xC2), 1));
    p.setBrush(Qt::white);
    p.drawEllipse(r.adjusted(1.5, 1.5, -1.5, -1.5));
    if (selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawEllipse(r.center(), 3.5, 3.5);
    }
}

// A tiny GIF writer: 9-bit codes with a clear code often enough that the
// table never grows, so no compression is needed.
bool SaveGif(const QImage& src, const QString& name) {
    QImage img = src.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    QVector<QRgb> table = img.colorTable();
    while (table.size() < 256)
        table.push_back(qRgb(0, 0, 0));
    QByteArray out("GIF89a");
    auto u16 = [&](int v) {
        out.append(char(v & 0xFF));
        out.append(char((v >> 8) & 0xFF));
    };
    u16(img.width());
    u16(img.height());
    out.append(char(0xF7)); // global table of 256 colours
    out.append(char(0));
    out.append(char(0));
    for (QRgb c : table) {
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
    out.append(char(0x2C));
    u16(0);
    u16(0);
    u16(img.width());
    u16(img.height());
    out.append(char(0));
    out.append(char(8)); // minimum code size
    QByteArray data;
    quint32 acc = 0;
    int bits = 0;
    auto putCode = [&](int code) {
        acc |= quint32(code) << bits;
        bits += 9;
        while (bits >= 8) {
            data.append(char(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    };
    int run = 0;
    putCode(256);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            if (run == 250) {
                putCode(256);
                run = 0;
            }
            putCode(img.pixelIndex(x, y));
            ++run;
        }
    putCode(257);
    if (bits > 0) data.append(char(acc & 0xFF));
    for (int i = 0; i < data.size(); i += 255) {
        int n = std::min<int>(255, static_cast<int>(data.size()) - i);
        out.append(char(n));
        out.append(data.mid(i, n));
    }
    out.append(char(0));
    out.append(char(0x3B));
    QFile f(g_out + "/" + name);
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
        ++g_failures;
        return false;
    }
    return true;
}

void PaintAll() {
    // Caption buttons of the main window.
    Save(CaptionButton(Menu, false), "site.png");
    Save(CaptionButton(Minimize, false), "least.png");
    Save(CaptionButton(Close, true), "close_1.png");
    // Title-strip buttons of the small windows (24-pixel strips).
    Save(StripButton(24, 24, Close, true), "close_2.png");
    Save(StripButton(24, 24, Minimize, false), "mini_2.png");
    const std::pair<const char*, Glyph> dlg[] = {{"sys_dlg_close.png", Close},
                                                 {"sys_dlg_max.png", Maximize},
                                                 {"sys_dlg_menu.png", Menu},
                                                 {"sys_dlg_min.png", Minimize},
                                                 {"sys_dlg_restore.png", Restore}};
    for (auto& [name, g] : dlg)
        Save(StripButton(27, 22, g, g == Close), name);

    // Navigation options: normal, hot, pushed/selected.
    const std::pair<Glyph, QString> nav[] = {
        {Pad, "我的游戏"}, {Fire, "热门游戏"}, {Disk, "单机游戏"}, {Globe, "网络游戏"}, {Window, "网页游戏"}};
    for (int i = 0; i < 5; ++i)
        for (int s = 0; s < 3; ++s)
            Save(Single(70, 70,
                        [&](QPainter& p, QRectF r) {
                            if (s == 1) RoundFill(p, r.adjusted(2, 2, -2, -2), 8, QColor(255, 255, 255, 45));
                            if (s == 2)
                                RoundFill(p, r.adjusted(2, 2, -2, -2), 8, QColor(255, 255, 255, 80),
                                          QColor(255, 255, 255, 150));
                            DrawGlyph(p, QRectF(20, 8, 30, 30), nav[i].first, Qt::white, 2.2);
                            Caption(p, QRectF(0, 42, 70, 22), nav[i].second, Qt::white, 13, s == 2);
                        }),
                 QString("nav%1_%2.png").arg(i + 1).arg(s + 1));

    // Main background: blue head (100 px), pale body, grey foot (30 px).
    Save(Single(120, 160,
                [](QPainter& p, QRectF r) {
                    p.fillRect(QRectF(0, 0, r.width(), 100), Vert(QRectF(0, 0, 1, 100), kBlue, kBlueDark));
                    p.fillRect(QRectF(0, 24, r.width(), 1), QColor(255, 255, 255, 40));
                    p.fillRect(QRectF(0, 100, r.width(), 30), kPale);
                    p.fillRect(QRectF(0, 130, r.width(), 30), QColor(0xE3, 0xEA, 0xF2));
                    p.fillRect(QRectF(0, 130, r.width(), 1), QColor(0xC9, 0xD6, 0xE4));
                }),
         "mianback.png");

    // Game list: game buttons, more games, add game, start game.
    for (int s = 0; s < 3; ++s)
        Save(Single(170, 30,
                    [&](QPainter& p, QRectF r) {
                        if (s == 0)
                            RoundFill(p, r.adjusted(.5, .5, -.5, -.5), 4, Qt::white,
                                      QColor(0xC9, 0xD9, 0xEC));
                        if (s == 1) RoundFill(p, r.adjusted(.5, .5, -.5, -.5), 4, kPale, kBlueLight);
                        if (s == 2)
                            RoundFill(p, r.adjusted(.5, .5, -.5, -.5), 4,
                                      Vert(r, QColor(0xD9, 0xEA, 0xFB), QColor(0xBF, 0xDA, 0xF6)), kBlue);
                        if (s == 2) p.fillRect(QRectF(1, 4, 3, r.height() - 8), kBlue);
                        DrawGlyph(p, QRectF(10, 8, 14, 14), Pad, s == 2 ? kBlueDark : kBlue, 1.4);
                    }),
             QString("btn_bj%1.png").arg(s + 1));
    for (int s = 0; s < 2; ++s)
        Save(Single(170, 30,
                    [&](QPainter& p, QRectF r) {
                        RoundFill(p, r.adjusted(.5, .5, -.5, -.5), 4, s ? kPale : QColor(0xF6, 0xF9, 0xFD),
                                  s ? kBlueLight : QColor(0xC9, 0xD9, 0xEC));
                        Caption(p, r, "更多游戏 »", s ? kBlueDark : kBlue, 13, s == 1);
                    }),
             QString("moregame%1.png").arg(s + 1));
    for (int s = 0; s < 2; ++s)
        Save(Single(184, 30,
                    [&](QPainter& p, QRectF r) { TextButton(p, r, s, kOrange, "添加游戏", 14, Plus, true); }),
             QString("add%1.png").arg(s + 1));
    for (int s = 0; s < 3; ++s)
        Save(Single(175, 54,
                    [&](QPainter& p, QRectF r) {
                        TextButton(p, r.adjusted(1, 1, -1, -1), s == 2 ? 3 : s, kGreen, "开始游戏", 20, Play,
                                   true);
                    }),
             QString("start%1.png").arg(s + 1));
    Save(Single(800, 1,
                [](QPainter& p, QRectF) {
                    for (int x = 0; x < 800; x += 4)
                        p.fillRect(x, 0, 2, 1, QColor(0xA9, 0xBE, 0xD6));
                }),
         "dot.png");

    // Small icons.
    // The program's icon: the title strip's size and a larger one for the
    // notification area and the desktop's window lists. A mid blue that
    // stands out from light and dark panels alike, ringed in white for the
    // blue title strip.
    for (int size : {16, 32})
        Save(Single(size, size,
                    [size](QPainter& p, QRectF r) {
                        const qreal ring = size / 16.0;
                        RoundFill(p, r, size * 3 / 16.0, Qt::white);
                        RoundFill(p, r.adjusted(ring, ring, -ring, -ring), size * 2 / 16.0, kBlue);
                        Caption(p, r, "舟", Qt::white, size * 3 / 4, true);
                    }),
             size == 16 ? QString("sysico.png") : QString("sysico%1.png").arg(size));
    Save(Single(16, 16,
                [](QPainter& p, QRectF r) { DrawGlyph(p, r.adjusted(1, 1, -1, -1), Gear, Qt::white, 1.3); }),
         "syssetico.png");
    Save(Single(16, 16,
                [](QPainter& p, QRectF r) { DrawGlyph(p, r.adjusted(1, 1, -1, -1), Bell, Qt::white, 1.3); }),
         "msgico.png");
    Save(Single(16, 16, [](QPainter& p, QRectF r) { CheckBox(p, r, false); }), "check1.png");
    Save(Single(16, 16, [](QPainter& p, QRectF r) { CheckBox(p, r, true); }), "check2.png");

    // Menus: a white sheet with a pale 30-pixel margin for icons; hot item.
    Save(Single(60, 40,
                [](QPainter& p, QRectF r) {
                    p.fillRect(r, Qt::white);
                    p.fillRect(QRectF(1, 1, 29, r.height() - 2), kPale);
                    p.setPen(QColor(0x9C, 0xC3, 0xEA));
                    p.setBrush(Qt::NoBrush);
                    p.drawRect(r.adjusted(0, 0, -1, -1));
                }),
         "menu_bk.png");
    Save(Single(60, 25,
                [](QPainter& p, QRectF r) {
                    RoundFill(p, r.adjusted(1, 1, -1, -1), 3, Vert(r, kBlueLight, kBlue));
                }),
         "menu_hot_bk.png");

    // Browser toolbar: backgrounds, then the button states under ie/.
    const std::pair<const char*, Glyph> bars[] = {{"ie_advance_bk.png", Forward},
                                                  {"ie_back_bk.png", Back},
                                                  {"ie_refresh_bk.png", Refresh},
                                                  {"ie_stop_bk.png", Stop}};
    for (auto& [name, g] : bars)
        Save(Single(29, 30,
                    [glyph = g](QPainter& p, QRectF r) {
                        RoundFill(p, r.adjusted(1, 1, -1, -1), 4, kPale, QColor(0xB5, 0xCD, 0xE8));
                        DrawGlyph(p, r.adjusted(8, 8, -8, -8), glyph, kBlue, 1.8);
                    }),
             name);
    const std::pair<const char*, Glyph> ie[] = {
        {"back", Back}, {"goforward", Forward}, {"refresh", Refresh}, {"stop", Stop}};
    const char* states[] = {"normal", "hot", "push", "enable"};
    for (auto& [name, g] : ie)
        for (int s = 0; s < 4; ++s) {
            if (s == 3 && g != Back && g != Forward) continue;
            Save(Single(29, 30,
                        [s, glyph = g](QPainter& p, QRectF r) {
                            if (s == 1) RoundFill(p, r.adjusted(1, 1, -1, -1), 4, kPale, kBlueLight);
                            if (s == 2)
                                RoundFill(p, r.adjusted(1, 1, -1, -1), 4, QColor(0xCF, 0xE2, 0xF7), kBlue);
                            DrawGlyph(p, r.adjusted(7, 8, -7, -7), glyph,
                                      s == 3 ? QColor(0xBB, 0xBB, 0xBB) : kBlue, 2.0);
                        }),
                 QString("ie/ie_%1_%2.png").arg(name, states[s]));
        }
    Save(Single(200, 24,
                [](QPainter& p, QRectF r) { RoundFill(p, r, 3, Qt::white, QColor(0xA9, 0xC3, 0xE1)); }),
         "sercheditbk.png");
    Save(Single(24, 24,
                [](QPainter& p, QRectF r) { DrawGlyph(p, r.adjusted(5, 5, -5, -5), Search, kBlue, 1.8); }),
         "serch_ie_bk.png");
    Save(Single(24, 24,
                [](QPainter& p, QRectF r) {
                    RoundFill(p, r.adjusted(1, 1, -1, -1), 4, kPale, kBlueLight);
                    DrawGlyph(p, r.adjusted(5, 5, -5, -5), Search, kBlueDark, 1.8);
                }),
         "serch_ie_hot.png");

    // Settings: the selected tab, the dialog background.
    Save(Single(100, 30,
                [](QPainter& p, QRectF r) {
                    p.fillRect(r, Qt::white);
                    p.fillRect(QRectF(0, 0, 3, r.height()), kBlue);
                }),
         "settabbtn1.png");
    Save(Single(40, 40, [](QPainter& p, QRectF r) { p.fillRect(r, QColor(0xF7, 0xFA, 0xFE)); }),
         "syssetbk.png");

    // Scroll bar (BMP) and a spinner frame (GIF).
    Save(Single(16, 48,
                [](QPainter& p, QRectF r) {
                    p.fillRect(r, QColor(0xEE, 0xF3, 0xF9));
                    RoundFill(p, QRectF(3, 8, 10, 32), 4, kBlueLight);
                }),
         "scrollbar.bmp", "BMP");
    SaveGif(Single(16, 16,
                   [](QPainter& p, QRectF r) {
                       p.fillRect(r, Qt::white);
                       for (int i = 0; i < 8; ++i) {
                           qreal a = i * M_PI / 4;
                           QColor c = kBlue;
                           c.setAlpha(40 + i * 26);
                           p.setPen(Qt::NoPen);
                           p.setBrush(c);
                           p.drawEllipse(QPointF(8 + 5.5 * std::cos(a), 8 + 5.5 * std::sin(a)), 1.6, 1.6);
                       }
                   }),
            "1.gif");

    // sysset/: the parts of the skinned dialogs and the message box.
    for (int s = 0; s < 3; ++s) {
        const char* n[] = {"sysset/btn_nor.png", "sysset/btn_hot.png", "sysset/btn_push.png"};
        Save(Single(69, 24, [&](QPainter& p, QRectF r) { TextButton(p, r, s, kBlue, "", 12); }), n[s]);
        const char* c[] = {"sysset/close_nor.png", "sysset/close_hot.png", "sysset/close_push.png"};
        Save(Single(30, 30,
                    [&](QPainter& p, QRectF r) {
                        if (s == 1) RoundFill(p, r.adjusted(3, 3, -3, -3), 3, kRed);
                        if (s == 2) RoundFill(p, r.adjusted(3, 3, -3, -3), 3, kRed.darker(125));
                        DrawGlyph(p, r.adjusted(10, 10, -10, -10), Close, Qt::white, 1.8);
                    }),
             c[s]);
    }
    Save(Single(16, 16, [](QPainter& p, QRectF r) { CheckBox(p, r, true); }), "sysset/checked.png");
    Save(Single(16, 16, [](QPainter& p, QRectF r) { CheckBox(p, r, false); }), "sysset/unchecked.png");
    Save(Single(16, 16, [](QPainter& p, QRectF r) { Radio(p, r, false); }), "sysset/RadioBtnNon.png");
    Save(Single(16, 16, [](QPainter& p, QRectF r) { Radio(p, r, true); }), "sysset/RadioBtnSel.png");
    for (int k = 0; k < 3; ++k)
        Save(MessageIcon(k), QString("sysset/msg%1.png").arg(k));
    auto strip = [](QPainter& p, QRectF r) {
        p.fillRect(r, Vert(r, kBlueLight, kBlue));
        p.fillRect(QRectF(0, r.height() - 1, r.width(), 1), kBlueDark);
    };
    Save(Single(40, 30, strip), "sysset/systop.png");
    // The title strip of the message box and the news windows: a navy dark
    // enough that every caption on it reads at 4.5:1 or more, the daily news
    // window's blue-grey one too (white reads at about 16:1).
    Save(Single(40, 30,
                [](QPainter& p, QRectF r) {
                    p.fillRect(r, Vert(r, QColor(0x0A, 0x10, 0x62), QColor(0x08, 0x0E, 0x58)));
                    p.fillRect(QRectF(0, r.height() - 1, r.width(), 1), QColor(0x06, 0x0A, 0x48));
                }),
         "sysset/msgtop.png");
    auto body = [](QPainter& p, QRectF r) { p.fillRect(r, Vert(r, Qt::white, QColor(0xF3, 0xF8, 0xFD))); };
    Save(Single(40, 40, body), "sysset/msgbody.png");
    Save(Single(40, 40, body), "sysset/sysbody.png");
    auto foot = [](QPainter& p, QRectF r) {
        p.fillRect(r, QColor(0xEC, 0xF2, 0xF9));
        p.fillRect(QRectF(0, 0, r.width(), 1), QColor(0xCF, 0xDD, 0xEC));
    };
    Save(Single(40, 44, foot), "sysset/msgbot.png");
    Save(Single(40, 44, foot), "sysset/sysbot.png");
    Save(Single(40, 40,
                [](QPainter& p, QRectF r) {
                    p.fillRect(r, Qt::white);
                    p.setPen(kBorder);
                    p.drawRect(r.adjusted(0, 0, -1, -1));
                }),
         "sysset/sysbk.png");
    Save(Single(110, 40,
                [](QPainter& p, QRectF r) {
                    p.fillRect(r, kPale);
                    p.fillRect(QRectF(r.width() - 1, 0, 1, r.height()), QColor(0xCF, 0xDD, 0xEC));
                }),
         "sysset/systab.png");
    Save(Single(300, 170,
                [](QPainter& p, QRectF r) {
                    p.fillRect(r, Vert(r, Qt::white, kPale));
                    p.setPen(kBorder);
                    p.drawRect(r.adjusted(0, 0, -1, -1));
                }),
         "sysset/msgbk.png");
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: skin_painter <output folder>\n");
        return 2;
    }
    g_out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_out);
    PaintAll();
    return g_failures == 0 ? 0 : 1;
}
