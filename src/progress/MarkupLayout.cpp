/*
 * Lays out captions with inline tags on a canvas. DrawMarkup splits the caption into lines and
 * sends each through walkLine, once to measure it when it is centred or right-aligned, and once to
 * draw it. Both passes apply the tags to the canvas's font, because bold or italic text can differ
 * in width, so the font is shared state that walkLine must put back at the end of each line.
 */
#include "progress/MarkupLayout.h"

#include "progress/ColorNames.h"

#include <array>

namespace ridgemark::progress {

namespace {

enum class TagKind { BoldOn, BoldOff, ItalicOn, ItalicOff, UnderlineOn, UnderlineOff, Color, ColorOff };

struct TagWord {
    const char* word;
    TagKind kind;
};

// The order of the entries does not matter: every word except "c:" must be followed directly by
// ">", so no two entries match the same text.
constexpr std::array<TagWord, 8> kTagWords{{
    {"b", TagKind::BoldOn},
    {"/b", TagKind::BoldOff},
    {"i", TagKind::ItalicOn},
    {"/i", TagKind::ItalicOff},
    {"u", TagKind::UnderlineOn},
    {"/u", TagKind::UnderlineOff},
    {"c:", TagKind::Color},
    {"/c", TagKind::ColorOff},
}};

struct Tag {
    TagKind kind;
    qsizetype end;  // index just after the tag's last character
    QString colorToken;
};

// The tag that starts with the "<" at `at`, if any.
std::optional<Tag> tagAt(const QString& line, qsizetype at)
{
    for (const TagWord& tagWord : kTagWords) {
        const QLatin1String word(tagWord.word);
        const qsizetype wordStart = at + 1;
        // Past the end of the line, mid returns a shorter or empty string, so a "<" in last place
        // simply matches nothing.
        if (line.mid(wordStart, word.size()).compare(word, Qt::CaseInsensitive) != 0)
            continue;
        const qsizetype afterWord = wordStart + word.size();
        if (tagWord.kind == TagKind::Color) {
            // In "<c:Red>x" the token starts at 3 and the ">" is at 6, so the token is "Red" and
            // the tag ends at 7. Without a ">" the rest of the line is the token and none of it is
            // drawn.
            qsizetype close = line.indexOf(QLatin1Char('>'), afterWord);
            const qsizetype tokenEnd = close < 0 ? line.size() : close;
            return Tag{TagKind::Color, close < 0 ? line.size() : close + 1,
                       line.mid(afterWord, tokenEnd - afterWord)};
        }
        // "<bold>" fails here, since "o" follows the "b", and stays text.
        if (afterWord < line.size() && line[afterWord] == QLatin1Char('>'))
            return Tag{tagWord.kind, afterWord + 1, {}};
    }
    return std::nullopt;
}

void switchStyle(MarkupCanvas& canvas, TFontStyle style, bool on)
{
    TFontStyles styles = canvas.FontStyle();
    styles.setFlag(style, on);
    canvas.SetFontStyle(styles);
}

void applyTag(MarkupCanvas& canvas, const Tag& tag, TColor baseColor, Shading shading)
{
    switch (tag.kind) {
    case TagKind::BoldOn: switchStyle(canvas, TFontStyle::fsBold, true); break;
    case TagKind::BoldOff: switchStyle(canvas, TFontStyle::fsBold, false); break;
    case TagKind::ItalicOn: switchStyle(canvas, TFontStyle::fsItalic, true); break;
    case TagKind::ItalicOff: switchStyle(canvas, TFontStyle::fsItalic, false); break;
    case TagKind::UnderlineOn: switchStyle(canvas, TFontStyle::fsUnderline, true); break;
    case TagKind::UnderlineOff: switchStyle(canvas, TFontStyle::fsUnderline, false); break;
    // Colours do not nest: this goes back to the base colour, not to the one before the last
    // colour tag.
    case TagKind::ColorOff: canvas.SetFontColor(baseColor); break;
    case TagKind::Color:
        // A token that does not convert leaves the colour as it was, but its tag is still left out
        // of the text.
        if (const std::optional<TColor> color = MarkupColorToken(tag.colorToken))
            canvas.SetFontColor(ShadeColor(*color, shading));
        break;
    }
}

// Goes through one line from its left edge; draws the runs unless only measuring. Returns
// the pen position after the last run.
int walkLine(MarkupCanvas& canvas, const QString& line, int left, int top, TColor baseColor,
             Shading shading, bool drawing)
{
    // Only the style is saved. The first run is drawn in the colour the canvas already has, so the
    // caller sets the base colour beforehand, as TmyLabel3D::DrawTextCopy does.
    const TFontStyles lineStyle = canvas.FontStyle();
    int x = left + 2;
    QString run;
    auto emitRun = [&] {
        if (drawing && !run.isEmpty())
            canvas.TextOut(x, top, run);
        x += canvas.TextWidth(run);
        run.clear();
    };
    qsizetype i = 0;
    while (i < line.size()) {
        if (line[i] == QLatin1Char('<')) {
            if (const std::optional<Tag> tag = tagAt(line, i)) {
                // The collected run belongs to the old style and colour, so it must be measured
                // and drawn before the tag changes them.
                emitRun();
                applyTag(canvas, *tag, baseColor, shading);
                i = tag->end;
                continue;
            }
        }
        run += line[i];
        ++i;
    }
    emitRun();
    canvas.SetFontStyle(lineStyle);
    canvas.SetFontColor(baseColor);
    return x;
}

}  // namespace

QStringList SplitMarkupLines(const QString& caption)
{
    QStringList lines;
    if (caption.isEmpty())
        return lines;
    QString line;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        const QChar c = caption[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines.append(line);
            line.clear();
            // CR LF counts as one break. "a\r\nb" gives two lines, while "a\n\nb" gives three with
            // an empty one in the middle.
            if (c == QLatin1Char('\r') && i + 1 < caption.size() && caption[i + 1] == QLatin1Char('\n'))
                ++i;
        } else {
            line += c;
        }
    }
    // Like reading lines of a text, a break at the very end starts no further line.
    if (!line.isEmpty() || !(caption.endsWith(QLatin1Char('\r')) || caption.endsWith(QLatin1Char('\n'))))
        lines.append(line);
    return lines;
}

std::optional<TColor> MarkupColorToken(const QString& token)
{
    if (token.isEmpty())
        return std::nullopt;
    if (token[0] != QLatin1Char('$'))
        return IdentToColor(QStringLiteral("cl") + token);
    const QString digits = token.mid(1);
    if (digits.isEmpty() || digits.size() > 8)
        return std::nullopt;
    // Checked by hand because toUInt skips surrounding spaces and would accept a token such as "$
    // FF".
    for (QChar c : digits)
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
            return std::nullopt;
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return static_cast<TColor>(value);
}

int MeasureMarkupLine(MarkupCanvas& canvas, const QString& line, TColor baseColor)
{
    const int left = 0;
    // walkLine already counts the left margin, so a text 40 pixels wide starts at 2, ends at 42
    // and measures 44.
    return walkLine(canvas, line, left, 0, baseColor, Shading::None, false) - left + 2;
}

void DrawMarkup(MarkupCanvas& canvas, const QRect& target, const QString& caption,
                TAlignment alignment, TColor baseColor, Shading shading)
{
    const int lineHeight = canvas.TextHeight(QStringLiteral("W"));
    // This edge is one past the last pixel, unlike QRect::right(). In a target from 0 to 100, a
    // line measuring 44 starts at 56 when right-aligned and at 28 when centred.
    const int right = target.left() + target.width();
    const QStringList lines = SplitMarkupLines(caption);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        int left = target.left();
        const int top = target.top() + static_cast<int>(i) * lineHeight;
        if (alignment == TAlignment::taRightJustify) {
            left = right - MeasureMarkupLine(canvas, line, baseColor);
        } else if (alignment == TAlignment::taCenter) {
            const int width = MeasureMarkupLine(canvas, line, baseColor);
            left += (right - left - width) / 2;
        }
        walkLine(canvas, line, left, top, baseColor, shading, true);
    }
}

}  // namespace ridgemark::progress
