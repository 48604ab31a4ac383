// SPDX-License-Identifier: GPL-3.0-or-later
#include "reader.h"

#include "code_page.h"
#include "tokenizer.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QList>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextOption>
#include <QUrl>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <vector>

namespace rtf {
namespace {

// Real documents nest a few dozen groups; deeper braces are counted but share the innermost
// state, so a file of a million "{" costs no memory.
constexpr int kMaxDepth = 256;
// Further \tx words in a paragraph are ignored.
constexpr int kMaxTabStops = 32;
constexpr int kMaxUnicodeSkip = 255;
// Later entries are dropped; an index that points at one then finds no colour and the text keeps
// the default.
constexpr int kMaxColors = 4096;
// Twips per pixel at 96 dots per inch; margins in QTextDocument are in pixels.
constexpr double kTwipsPerPixel = 15.0;
// Keeps absurd indents and picture goals from producing layouts of astronomic size.
constexpr double kMaxPixels = 8192.0;
// Pictures are small files that may unpack to huge images; these bound the memory they take,
// alone and all together (four bytes a pixel).
constexpr qint64 kMaxPicturePixels = 4096LL * 4096LL;
// At four bytes a pixel one picture may take 64 MiB and all of them together 128 MiB.
constexpr qint64 kMaxDocumentPicturePixels = 2 * kMaxPicturePixels;
// RTF gives font sizes in half-points, so 24 is 12 points.
constexpr int kDefaultHalfPoints = 24;

// What becomes of the text in the current group. It is part of State, so nested groups inherit it
// and the closing brace brings the outer one back.
enum class Destination {
    Text, // shown
    Skip, // ignored with everything nested in it
    FontTable,
    ColorTable,
    FieldInstruction, // the hidden command of a field, kept to find hyperlinks
    Picture,
    UnicodePair, // \upr: its 8-bit half is dropped, its \ud half is shown
};

enum class VerticalPosition { Normal, Super, Sub };

// Compared as a whole to decide whether new text can join the pending run. A new attribute has to
// be a member here, or runs that differ only in it would be merged.
struct CharState {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool hidden = false;
    bool caps = false;
    bool smallCaps = false;
    VerticalPosition vertical = VerticalPosition::Normal;
    int font = -1; // number in the font table, -1 for none
    int halfPoints = kDefaultHalfPoints;
    int foreground = 0; // index in the colour table, 0 for automatic
    int background = 0;

    bool operator==(const CharState&) const = default;
};

// Kept as the file gives it, in twips; blockFormat() converts and limits the values when the
// paragraph ends.
struct ParaState {
    Qt::Alignment alignment = Qt::AlignLeft;
    int leftTwips = 0;
    int rightTwips = 0;
    int firstTwips = 0;
    int beforeTwips = 0;
    int afterTwips = 0;
    // Positive is a minimum height, negative an exact one and 0 the default; with lineMultiple a
    // positive value counts in 240ths of a line.
    int lineSpacing = 0;
    bool lineMultiple = false;
    QList<int> tabTwips;
};

// Everything a brace saves and restores: openGroup() pushes a copy and closeGroup() drops it,
// which is how formatting set inside a group ends with it.
struct State {
    Destination destination = Destination::Text;
    CharState chars;
    ParaState para;
    int unicodeSkip = 1;
    // Link target of the enclosing field result, empty for none. It is apart from chars so that
    // \plain does not end a link.
    QString href;
};

struct Font {
    QString name;
    int codePage = 0; // 0: the document's
};

struct Field {
    qsizetype depth; // group depth of the field's own group
    QString instruction;
};

struct Picture {
    enum class Kind { Unknown, Png, Jpeg };
    Kind kind = Kind::Unknown;
    // Size of the state stack at \pict, so that only the closing brace of that very group emits
    // the picture.
    qsizetype depth = 0;
    QByteArray data;
    // First digit of a hex pair still waiting for its second, or -1. It is kept here because a
    // pair may be split between two text tokens.
    int pendingNibble = -1;
    int widthGoal = 0; // twips
    int heightGoal = 0;
    int scaleX = 100; // percent
    int scaleY = 100;
};

// Destinations whose text is never shown. Kept in byte order for the binary search.
bool isSkippedDestination(QByteArrayView word) {
    // clang-format off
    static constexpr QByteArrayView kWords[] = {
        "aftncn", "aftnsep", "aftnsepc", "annotation", "atnauthor", "atndate", "atnicn", "atnid",
        "atnparent", "atnref", "atntime", "atrfend", "atrfstart", "author", "background",
        "bkmkend", "bkmkstart", "blipuid", "buptim", "category", "colorschememapping", "comment",
        "company", "creatim", "datafield", "datastore", "defchp", "defpap", "do", "doccomm",
        "docvar", "dptxbxtext", "ebcend", "ebcstart", "expandedcolortbl", "factoidname", "falt",
        "fchars", "ffdeftext", "ffentrymcr", "ffexitmcr", "ffformat", "ffhelptext", "ffl",
        "ffname", "ffstattext", "file", "filetbl", "fldtype", "fname", "fontemb", "fontfile",
        "footer", "footerf", "footerl", "footerr", "footnote", "formfield", "ftncn", "ftnsep",
        "ftnsepc", "g", "generator", "gridtbl", "header", "headerf", "headerl", "headerr", "hl",
        "hlfr", "hlinkbase", "hlloc", "hlsrc", "hsv", "htmltag", "info", "keycode", "keywords",
        "latentstyles", "lchars", "levelnumbers", "leveltext", "lfolevel", "linkval", "list",
        "listlevel", "listname", "listoverride", "listoverridetable", "listpicture",
        "liststylename", "listtable", "manager", "mmathPr", "nextfile", "nonesttables",
        "nonshppict", "objalias", "objclass", "objdata", "object", "objname", "objsect",
        "oldcprops", "oldpprops", "oldsprops", "oldtprops", "operator", "panose", "password",
        "passwordhash", "pgdsctbl", "picprop", "pn", "pnseclvl", "pntxta", "pntxtb", "printim",
        "private", "propname", "protend", "protstart", "protusertbl", "pxe", "revtbl", "revtim",
        "rsidtbl", "rxe", "shp", "shpgrp", "shpinst", "shprslt", "shptxt", "sn", "sp", "staticval",
        "stylesheet", "subject", "sv", "svb", "tc", "template", "themedata", "title", "txe", "ud",
        "userprops", "wgrffmtfilter", "windowcaption", "writereservation", "writereservhash", "xe",
        "xform", "xmlattrname", "xmlattrvalue", "xmlclose", "xmlname", "xmlnstbl", "xmlopen",
    };
    // clang-format on
    Q_ASSERT(std::is_sorted(std::begin(kWords), std::end(kWords)));
    // The comparison is by byte and case-sensitive. A word added out of order could make the
    // search miss its neighbours, and their hidden text would then be shown.
    return std::binary_search(std::begin(kWords), std::end(kWords), word);
}

// 720 twips, half an inch, give 48 pixels. The sign is kept because hanging indents are negative.
double twipsToPixels(int twips) {
    return std::clamp(twips / kTwipsPerPixel, -kMaxPixels, kMaxPixels);
}

// Characters that QTextCursor would turn into structure (block or object breaks) or that have
// no business in shown text.
QString sanitized(QString text) {
    // The tab stays, and so does U+2028, which \line produces and which breaks a line without
    // ending the block. Line feeds go, since insertText() would start a new block at each.
    text.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        return (u < 0x20 && u != u'\t') || u == 0x2029 || u == QChar::ObjectReplacementCharacter ||
               u == 0x7F;
    });
    return text;
}

// Reads "HYPERLINK "url" \l "place"" and its unquoted forms; empty when the field is
// something else (page numbers, dates, tables of contents).
QString hyperlinkTarget(const QString& instruction) {
    const QString text = instruction.trimmed();
    if (!text.startsWith(QLatin1String("HYPERLINK"), Qt::CaseInsensitive))
        return {};

    // Arguments are split at spaces outside quotes. HYPERLINK "a b" \l "top" gives three of them,
    // a b, \l and top, and the result is a b#top.
    QStringList arguments;
    QString current;
    bool quoted = false;
    // Tells an empty quoted argument from no argument at all: "" after \o still counts as its
    // value, so the argument behind it is not taken for one.
    bool any = false;
    for (qsizetype i = QStringLiteral("HYPERLINK").size(); i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"') {
            quoted = !quoted;
            any = true;
            continue;
        }
        if (c.isSpace() && !quoted) {
            if (any)
                arguments.append(current);
            current.clear();
            any = false;
            continue;
        }
        current.append(c);
        any = true;
    }
    if (any)
        arguments.append(current);

    QString url;
    QString place;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument.startsWith(u'\\')) {
            // Switches that take a value: \l place, \m map, \n new window, \o tip, \t target.
            const bool takesValue = argument == QLatin1String("\\l") ||
                                    argument == QLatin1String("\\o") ||
                                    argument == QLatin1String("\\t");
            if (takesValue && i + 1 < arguments.size()) {
                if (argument == QLatin1String("\\l"))
                    place = arguments[i + 1];
                // Steps over the value as well, or a tip or a frame name could be taken for the
                // address.
                ++i;
            }
            continue;
        }
        if (url.isEmpty())
            url = argument;
    }
    // With no address this leaves just #place, a link within the document.
    if (!place.isEmpty())
        url += u'#' + place;
    return url;
}

// Builds the document from one pass over the tokens. read() hands each token to a handler, which
// acts by the destination of the innermost group. Formatting words only change that group's State;
// text gathers in the m_pending members and reaches the cursor in flushAll(), once the format
// changes, a paragraph ends or a picture comes. An object serves one document, as m_finished is
// not reset.
class Reader {
public:
    explicit Reader(QTextDocument& doc) : m_doc(doc), m_cursor(&doc) {}

    void read(QByteArrayView bytes);

private:
    State& state() { return m_states.back(); }
    bool showing() const { return m_states.back().destination == Destination::Text; }

    void finish(const ParaState& lastParagraph);
    void openGroup();
    void closeGroup();
    void controlWord(const Token& token);
    void controlSymbol(char symbol);
    void textBytes(QByteArrayView bytes);
    void hexByte(std::uint8_t byte);
    void binary(QByteArrayView bytes);
    bool consumeUnicodeSkip();

    bool enterDestination(QByteArrayView word);
    bool characterWord(QByteArrayView word, bool hasParam, int param);
    bool paragraphWord(QByteArrayView word, bool hasParam, int param);
    bool specialCharacterWord(QByteArrayView word);
    void fontTableWord(QByteArrayView word, int param);
    void fontTableBytes(QByteArrayView bytes);
    void commitFont();
    void colorTableWord(QByteArrayView word, int param);
    void pictureWord(QByteArrayView word, int param);
    void pictureHex(QByteArrayView bytes);

    int currentCodePage() const;
    CodePage& codePage(int number);
    void emitBytes(QByteArrayView bytes);
    void emitText(const QString& text);
    void flushBytes();
    void flushAll();
    void endParagraph(bool pageBreakAfter = false);
    void emitPicture();
    QTextCharFormat charFormat(const CharState& chars, const QString& href) const;
    QTextBlockFormat blockFormat(const ParaState& para) const;

    QTextDocument& m_doc;
    QTextCursor m_cursor;
    std::vector<State> m_states;
    qsizetype m_overflowDepth = 0; // groups opened beyond kMaxDepth
    bool m_started = false;
    bool m_finished = false;
    // Set by \* and used up by the very next token, which decides what the star applies to.
    bool m_starPending = false;
    // True when the \* came straight after the opening brace.
    bool m_starOpensGroup = false;
    bool m_groupJustOpened = false;
    int m_unicodeSkipLeft = 0;

    int m_documentCodePage = CodePage::kWindows1252;
    int m_defaultFont = -1;
    // Converters are made once per page and kept; references into a std::map stay valid as more
    // pages are added.
    std::map<int, CodePage> m_codePages;

    QHash<int, Font> m_fonts;
    // Number of the font entry being read, -1 between entries; name bytes that arrive while it is
    // -1 are dropped.
    int m_fontNumber = -1;
    int m_fontCharsetCodePage = 0;
    QByteArray m_fontName;

    QList<QColor> m_colors;
    // -1 means not given, which keeps an automatic colour (none of the three given) apart from
    // black.
    int m_red = -1;
    int m_green = -1;
    int m_blue = -1;

    // Fields whose groups are still open, innermost last.
    std::vector<Field> m_fields;
    Picture m_picture;
    int m_pictureCount = 0;
    qint64 m_picturePixels = 0;

    // Bytes not yet decoded, all of one code page. They wait because a double-byte character may
    // come as separate \'xx tokens or as one of those followed by plain text.
    QByteArray m_pendingBytes;
    int m_pendingCodePage = 0;
    // Decoded text that comes before m_pendingBytes. m_pendingChars and m_pendingHref hold for
    // both.
    QString m_pendingText;
    CharState m_pendingChars;
    QString m_pendingHref;
    // Set by \page: the break belongs to the paragraph that follows, which is formatted only at
    // its own end.
    bool m_pageBreakPending = false;
    bool m_endedWithParagraph = false;
};

void Reader::read(QByteArrayView bytes) {
    // The stack holds the base state and at most kMaxDepth groups, so it is not reallocated and
    // references to a State stay valid while that group is open.
    m_states.reserve(kMaxDepth + 1);
    // The base state lies below the document's own group, so state() works before the first brace
    // is seen.
    m_states.emplace_back();
    Tokenizer tokenizer(bytes);
    while (!m_finished) {
        const Token token = tokenizer.next();
        if (token.type == Token::Type::End)
            break;
        const bool star = std::exchange(m_starPending, false);
        if (star && token.type != Token::Type::ControlWord && m_starOpensGroup) {
            // "{\*" promises an ignorable destination; without a name there is nothing to show.
            state().destination = Destination::Skip;
        }
        m_starOpensGroup = false;
        switch (token.type) {
        case Token::Type::GroupStart:
            openGroup();
            m_groupJustOpened = true;
            // Skips the reset at the end of the loop, so m_groupJustOpened is still true for the
            // next token and for that one only.
            continue;
        case Token::Type::GroupEnd:
            closeGroup();
            break;
        case Token::Type::ControlWord:
            if (!m_started)
                break;
            if (star) {
                // "\*" promises that a reader may skip what it does not know.
                if (!enterDestination(token.word))
                    state().destination = Destination::Skip;
                break;
            }
            controlWord(token);
            break;
        case Token::Type::ControlSymbol:
            controlSymbol(token.symbol);
            break;
        case Token::Type::Text:
            textBytes(token.word);
            break;
        case Token::Type::HexByte:
            hexByte(token.byte);
            break;
        case Token::Type::Binary:
            binary(token.word);
            break;
        case Token::Type::End:
            break;
        }
        m_groupJustOpened = false;
    }

    if (!m_finished)
        finish(state().para); // truncated: keep what was read
}

// Pending text goes in first, because the test below looks at what the last block holds. A block's
// length counts its separator, so 1 means empty: one\par two\par ends as two blocks, not three.
// Text without a closing \par gets its paragraph format here, as endParagraph() did not run for
// it.
void Reader::finish(const ParaState& lastParagraph) {
    flushAll();
    if (m_endedWithParagraph && m_cursor.block().length() == 1 && m_doc.blockCount() > 1) {
        // The last paragraph mark ends the last paragraph; it does not open an empty one.
        m_cursor.deletePreviousChar();
    } else {
        m_cursor.setBlockFormat(blockFormat(lastParagraph));
    }
    m_finished = true;
}

void Reader::openGroup() {
    m_unicodeSkipLeft = 0;
    if (!m_started) {
        // Everything before the document's own group is not part of it.
        m_started = true;
        // The stack now holds two states, which is how closeGroup() knows the document's own
        // group.
        m_states.push_back(m_states.back());
        return;
    }
    if (static_cast<int>(m_states.size()) > kMaxDepth) {
        ++m_overflowDepth;
        return;
    }
    m_states.push_back(m_states.back());
}

void Reader::closeGroup() {
    m_unicodeSkipLeft = 0;
    if (!m_started)
        return;
    // The groups beyond the limit are the innermost ones, so they close first, and the stack stays
    // as it is until all of them have closed.
    if (m_overflowDepth > 0) {
        --m_overflowDepth;
        return;
    }
    const Destination leaving = state().destination;
    // Stores an entry that has no semicolon before its brace; one already stored has left
    // m_fontNumber at -1, and nothing happens.
    if (leaving == Destination::FontTable)
        commitFont();
    // Has to come before the pop, because emitPicture() looks at the state just below this one to
    // see whether the picture is shown.
    if (leaving == Destination::Picture && m_picture.depth == qsizetype(m_states.size()))
        emitPicture();

    if (m_states.size() <= 2) {
        // The document's own group closes: what follows is not part of it.
        finish(state().para);
        return;
    }
    m_states.pop_back();
    // A field opened at depth 5 goes once the stack is down to 4; its instruction is of no more
    // use.
    while (!m_fields.empty() && m_fields.back().depth > qsizetype(m_states.size()))
        m_fields.pop_back();
}

// True when the word is dealt with, even if only by ignoring it; false leaves it to the caller,
// which skips the group after \* and otherwise tries it as formatting.
bool Reader::enterDestination(QByteArrayView word) {
    State& s = state();
    // Nothing nested in a skipped group may switch text back on, so each word there counts as
    // handled.
    if (s.destination == Destination::Skip)
        return true;
    if (word == "fonttbl") {
        s.destination = Destination::FontTable;
        m_fontNumber = -1;
        m_fontName.clear();
        m_fontCharsetCodePage = 0;
    } else if (word == "colortbl") {
        s.destination = Destination::ColorTable;
        m_red = m_green = m_blue = -1;
    } else if (word == "field") {
        // A field is shown through its result; the instruction says what the result links to.
        if (m_fields.size() < kMaxDepth)
            m_fields.push_back({qsizetype(m_states.size()), {}});
    } else if (word == "fldinst") {
        // An instruction needs a field to go to. This test is why code for the FieldInstruction
        // destination can use m_fields.back() unchecked: the field's group outlives this one.
        s.destination = m_fields.empty() ? Destination::Skip : Destination::FieldInstruction;
    } else if (word == "fldrslt") {
        // A result inside a font table, a picture or the like does not turn into shown text.
        if (s.destination != Destination::Text && s.destination != Destination::FieldInstruction)
            return true;
        s.destination = Destination::Text;
        if (!m_fields.empty()) {
            // Works because the instruction comes before the result in a field. Without a target
            // href stays as inherited, so a page number inside a link is still part of it.
            const QString target = hyperlinkTarget(m_fields.back().instruction);
            if (!target.isEmpty())
                s.href = target;
        }
    } else if (word == "pict") {
        // A picture inside a field instruction, for example, is dropped with all it holds.
        if (s.destination != Destination::Text) {
            s.destination = Destination::Skip;
            return true;
        }
        s.destination = Destination::Picture;
        m_picture = Picture{};
        m_picture.depth = qsizetype(m_states.size());
    } else if (word == "listtext" || word == "pntext" || word == "shppict") {
        // Shown as they stand: list text is the bullet or number, shppict holds the picture
        // that word processors prefer over the \nonshppict fallback.
    } else if (word == "upr") {
        s.destination = Destination::UnicodePair;
    } else if (word == "ud") {
        if (s.destination == Destination::UnicodePair)
            s.destination = Destination::Text;
    } else if (isSkippedDestination(word)) {
        s.destination = Destination::Skip;
    } else {
        return false;
    }
    return true;
}

// The order matters. Destinations come first, so that a pending fallback count cannot swallow the
// word that hides a group; then the fallback; then the words of the font table, colour table and
// picture, which have their own meaning there (\f starts a font entry instead of choosing a font);
// and last the formatting.
void Reader::controlWord(const Token& token) {
    const QByteArrayView word = token.word;
    const int param = token.param;
    State& s = state();

    if (s.destination == Destination::Skip)
        return;
    if (enterDestination(word))
        return;

    // A whole control word counts as one fallback character.
    if (consumeUnicodeSkip())
        return;

    switch (s.destination) {
    case Destination::FontTable:
        fontTableWord(word, param);
        return;
    case Destination::ColorTable:
        colorTableWord(word, param);
        return;
    case Destination::Picture:
        pictureWord(word, param);
        return;
    case Destination::Skip:
        return;
    case Destination::Text:
    case Destination::FieldInstruction:
    case Destination::UnicodePair:
        break;
    }

    if (word == "u") {
        if (!token.hasParam)
            return;
        const auto unit = static_cast<char16_t>(param < 0 ? param + 65536 : param);
        if (unit != 0 && showing())
            emitText(QString(QChar(unit)));
        else if (unit != 0 && s.destination == Destination::FieldInstruction)
            m_fields.back().instruction.append(QChar(unit));
        // Set even where the character itself is not shown, since its fallback follows all the
        // same.
        m_unicodeSkipLeft = s.unicodeSkip;
        return;
    }
    if (word == "uc") {
        s.unicodeSkip = std::clamp(token.hasParam ? param : 1, 0, kMaxUnicodeSkip);
        return;
    }
    if (word == "ansicpg") {
        // An unsupported page is ignored and the one in force stays.
        if (param > 0 && CodePage(param).isSupported())
            m_documentCodePage = param;
        return;
    }
    if (word == "ansi") {
        m_documentCodePage = CodePage::kWindows1252;
        return;
    }
    if (word == "mac") {
        m_documentCodePage = 10000;
        return;
    }
    if (word == "pc") {
        m_documentCodePage = 437;
        return;
    }
    if (word == "pca") {
        m_documentCodePage = 850;
        return;
    }
    if (word == "deff") {
        // The number may come before the font table; it is looked up only when text is decoded or
        // formatted.
        m_defaultFont = param;
        s.chars.font = param;
        return;
    }
    if (characterWord(word, token.hasParam, param))
        return;
    if (paragraphWord(word, token.hasParam, param))
        return;
    // Only these words add to the text, so they alone need a shown destination; the formatting
    // above is tracked in hidden groups too.
    if (showing())
        specialCharacterWord(word);
}

// True when the current token is part of a fallback and has to be dropped. It takes one off the
// count per token; textBytes() counts by byte instead.
bool Reader::consumeUnicodeSkip() {
    if (m_unicodeSkipLeft <= 0)
        return false;
    --m_unicodeSkipLeft;
    return true;
}

// Only changes the state. Text already pending keeps its own format, because emitBytes() and
// emitText() compare the two before they add to it.
bool Reader::characterWord(QByteArrayView word, bool hasParam, int param) {
    CharState& c = state().chars;
    // A toggle without a parameter switches on; with 0 it switches off.
    const bool on = !hasParam || param != 0;
    if (word == "plain") {
        // Resets the whole struct, then puts back the document's default font in place of none.
        c = CharState{};
        c.font = m_defaultFont;
    } else if (word == "b") {
        c.bold = on;
    } else if (word == "i") {
        c.italic = on;
    } else if (word == "ul" || word == "uld" || word == "uldash" || word == "uldashd" ||
               word == "uldashdd" || word == "uldb" || word == "ulth" || word == "ulw" ||
               word == "ulwave" || word == "ulhwave" || word == "ululdbwave" || word == "ulthd" ||
               word == "ulthdash" || word == "ulldash" || word == "ulthldash" ||
               word == "ulthdashd" || word == "ulthdashdd") {
        c.underline = on;
    } else if (word == "ulnone") {
        c.underline = false;
    } else if (word == "strike" || word == "striked") {
        c.strike = on;
    } else if (word == "v") {
        c.hidden = on;
    } else if (word == "caps") {
        c.caps = on;
    } else if (word == "scaps") {
        c.smallCaps = on;
    } else if (word == "super") {
        c.vertical = on ? VerticalPosition::Super : VerticalPosition::Normal;
    } else if (word == "sub") {
        c.vertical = on ? VerticalPosition::Sub : VerticalPosition::Normal;
    } else if (word == "nosupersub") {
        c.vertical = VerticalPosition::Normal;
    } else if (word == "f") {
        c.font = hasParam ? param : m_defaultFont;
    } else if (word == "fs") {
        c.halfPoints = hasParam && param > 0 ? std::min(param, 3276) : kDefaultHalfPoints;
    } else if (word == "cf") {
        // Without a valid index this is 0, the automatic colour.
        c.foreground = std::max(param, 0);
    } else if (word == "cb" || word == "highlight" || word == "chcbpat") {
        // The three words share one value, so the last one read wins.
        c.background = std::max(param, 0);
    } else {
        return false;
    }
    return true;
}

// The values are used when the paragraph ends, so a \qc in the middle of one centres all of it.
bool Reader::paragraphWord(QByteArrayView word, bool hasParam, int param) {
    ParaState& p = state().para;
    const int value = hasParam ? param : 0;
    if (word == "pard") {
        // Clears the tab stops too, which \tx otherwise keeps adding to.
        p = ParaState{};
    } else if (word == "ql") {
        p.alignment = Qt::AlignLeft;
    } else if (word == "qc") {
        p.alignment = Qt::AlignHCenter;
    } else if (word == "qr") {
        p.alignment = Qt::AlignRight;
    } else if (word == "qj" || word == "qd") {
        p.alignment = Qt::AlignJustify;
    } else if (word == "li" || word == "lin") {
        p.leftTwips = value;
    } else if (word == "ri" || word == "rin") {
        p.rightTwips = value;
    } else if (word == "fi") {
        p.firstTwips = value;
    } else if (word == "sb") {
        p.beforeTwips = value;
    } else if (word == "sa") {
        p.afterTwips = value;
    } else if (word == "sl") {
        p.lineSpacing = value;
    } else if (word == "slmult") {
        p.lineMultiple = value != 0;
    } else if (word == "tx") {
        if (p.tabTwips.size() < kMaxTabStops)
            p.tabTwips.append(value);
    } else {
        return false;
    }
    return true;
}

bool Reader::specialCharacterWord(QByteArrayView word) {
    struct Special {
        QByteArrayView word;
        char16_t character;
    };
    // Tables are shown as plain lines: \cell gives a tab here and \row ends the paragraph below.
    static constexpr Special kSpecials[] = {
        {"tab", u'\t'},        {"bullet", 0x2022},    {"emdash", 0x2014},
        {"endash", 0x2013},    {"lquote", 0x2018},    {"rquote", 0x2019},
        {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"emspace", 0x2003},
        {"enspace", 0x2002},   {"qmspace", 0x2005},   {"line", QChar::LineSeparator},
        {"zwj", 0x200D},       {"zwnj", 0x200C},      {"ltrmark", 0x200E},
        {"rtlmark", 0x200F},   {"zwbo", 0x200B},      {"cell", u'\t'},
        {"nestcell", u'\t'},
    };
    for (const Special& special : kSpecials) {
        if (word == special.word) {
            emitText(QString(QChar(special.character)));
            return true;
        }
    }
    if (word == "par" || word == "sect" || word == "row" || word == "nestrow") {
        endParagraph();
        return true;
    }
    if (word == "page") {
        endParagraph(true);
        return true;
    }
    return false;
}

void Reader::controlSymbol(char symbol) {
    if (!m_started || state().destination == Destination::Skip)
        return;
    // Comes before the fallback count, so a \* neither uses up a fallback character nor gets
    // dropped as one.
    if (symbol == '*') {
        m_starPending = true;
        m_starOpensGroup = m_groupJustOpened;
        return;
    }
    if (consumeUnicodeSkip())
        return;

    QChar character;
    switch (symbol) {
    case '\\':
    case '{':
    case '}':
        character = QLatin1Char(symbol);
        break;
    case '~':
        character = QChar(0x00A0);
        break;
    case '-':
        character = QChar(QChar::SoftHyphen);
        break;
    case '_':
        character = QChar(0x2011);
        break;
    case '\t':
        character = u'\t';
        break;
    default:
        return; // \| \: and the like index formula marks; nothing to show
    }

    switch (state().destination) {
    case Destination::Text:
        emitText(QString(character));
        break;
    // Escaped backslashes matter here: the file writes \\l, and this puts back the backslash by
    // which hyperlinkTarget() knows a switch.
    case Destination::FieldInstruction:
        m_fields.back().instruction.append(character);
        break;
    case Destination::FontTable:
        fontTableBytes(QByteArray(1, static_cast<char>(character.unicode())));
        break;
    default:
        break;
    }
}

void Reader::textBytes(QByteArrayView bytes) {
    if (!m_started)
        return;
    while (m_unicodeSkipLeft > 0 && !bytes.isEmpty()) {
        --m_unicodeSkipLeft;
        bytes = bytes.sliced(1);
    }
    if (bytes.isEmpty())
        return;

    switch (state().destination) {
    case Destination::Text:
        emitBytes(bytes);
        break;
    case Destination::FontTable:
        fontTableBytes(bytes);
        break;
    case Destination::ColorTable:
        // The semicolon ends an entry, whose parts came before it as control words. A table that
        // starts with one thus gets an invalid colour at index 0, the automatic one, and the next
        // entry is index 1.
        for (const char c : bytes) {
            if (c != ';')
                continue;
            if (m_colors.size() < kMaxColors) {
                m_colors.append(
                    m_red < 0 && m_green < 0 && m_blue < 0
                        ? QColor()
                        : QColor(std::max(m_red, 0), std::max(m_green, 0), std::max(m_blue, 0)));
            }
            m_red = m_green = m_blue = -1;
        }
        break;
    case Destination::FieldInstruction:
        m_fields.back().instruction += codePage(currentCodePage()).decode(bytes);
        break;
    case Destination::Picture:
        pictureHex(bytes);
        break;
    case Destination::Skip:
    case Destination::UnicodePair:
        break;
    }
}

void Reader::hexByte(std::uint8_t byte) {
    if (!m_started || consumeUnicodeSkip())
        return;
    const char c = static_cast<char>(byte);
    switch (state().destination) {
    case Destination::Text:
        // Goes to the same buffer as plain text, so \'83\'41 reaches the Shift_JIS converter as
        // one double-byte character.
        emitBytes(QByteArrayView(&c, 1));
        break;
    case Destination::FontTable:
        fontTableBytes(QByteArrayView(&c, 1));
        break;
    case Destination::FieldInstruction:
        m_fields.back().instruction += codePage(currentCodePage()).decode(QByteArrayView(&c, 1));
        break;
    default:
        break;
    }
}

// A \bin block counts as a single fallback character, whatever its length. In a picture its bytes
// are image data as they stand, without hex pairs.
void Reader::binary(QByteArrayView bytes) {
    if (!m_started || consumeUnicodeSkip())
        return;
    if (state().destination == Destination::Picture)
        m_picture.data.append(bytes);
}

void Reader::fontTableWord(QByteArrayView word, int param) {
    if (word == "f") {
        // A new \f also ends an entry that lacks its semicolon.
        commitFont();
        m_fontNumber = param;
        m_fontCharsetCodePage = 0;
    } else if (word == "fcharset") {
        m_fontCharsetCodePage = CodePage::forCharset(param);
    } else if (word == "cpg") {
        // An explicit page replaces the one the charset implied, but only if it can be decoded.
        if (param > 0 && CodePage(param).isSupported())
            m_fontCharsetCodePage = param;
    }
}

// The name is kept as raw bytes until commitFont(), when the entry's code page is known. Beyond
// 256 bytes the rest is dropped.
void Reader::fontTableBytes(QByteArrayView bytes) {
    for (const char c : bytes) {
        if (c == ';')
            commitFont();
        else if (m_fontNumber >= 0 && m_fontName.size() < 256)
            m_fontName.append(c);
    }
}

void Reader::commitFont() {
    // No entry is open, so the callers can commit at every semicolon, \f and closing brace without
    // checking.
    if (m_fontNumber < 0)
        return;
    // Font names are written in the font's own character set, except that symbol fonts
    // have plain ASCII names.
    const int namePage = m_fontCharsetCodePage == CodePage::kSymbol || m_fontCharsetCodePage == 0
                             ? m_documentCodePage
                             : m_fontCharsetCodePage;
    const QString name = codePage(namePage).decode(m_fontName).trimmed();
    // A nameless repeat does not replace an entry that is already there.
    if (!m_fonts.contains(m_fontNumber) || !name.isEmpty())
        m_fonts.insert(m_fontNumber, Font{name, m_fontCharsetCodePage});
    m_fontName.clear();
    m_fontNumber = -1;
    m_fontCharsetCodePage = 0;
}

void Reader::colorTableWord(QByteArrayView word, int param) {
    // The result is 0 or more, so a component that was given cannot be mistaken for the -1 of a
    // missing one.
    const int value = std::clamp(param, 0, 255);
    if (word == "red")
        m_red = value;
    else if (word == "green")
        m_green = value;
    else if (word == "blue")
        m_blue = value;
}

void Reader::pictureWord(QByteArrayView word, int param) {
    // The last format word decides; a metafile or bitmap word sets Unknown, and the hex that
    // follows is not stored. Scales are held to at least 1 percent.
    if (word == "pngblip")
        m_picture.kind = Picture::Kind::Png;
    else if (word == "jpegblip")
        m_picture.kind = Picture::Kind::Jpeg;
    else if (word == "picwgoal")
        m_picture.widthGoal = std::max(param, 0);
    else if (word == "pichgoal")
        m_picture.heightGoal = std::max(param, 0);
    else if (word == "picscalex")
        m_picture.scaleX = std::clamp(param, 1, 1000);
    else if (word == "picscaley")
        m_picture.scaleY = std::clamp(param, 1, 1000);
    else if (word == "emfblip" || word == "wmetafile" || word == "macpict" || word == "dibitmap" ||
             word == "wbitmap" || word == "pmmetafile")
        m_picture.kind = Picture::Kind::Unknown;
}

void Reader::pictureHex(QByteArrayView bytes) {
    if (m_picture.kind == Picture::Kind::Unknown)
        return; // formats we cannot show are not worth the memory
    for (const char c : bytes) {
        int value = -1;
        if (c >= '0' && c <= '9')
            value = c - '0';
        else if (c >= 'a' && c <= 'f')
            value = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            value = c - 'A' + 10;
        // Spaces and other characters that are not hex digits are passed over without breaking up
        // a pair.
        if (value < 0)
            continue;
        if (m_picture.pendingNibble < 0) {
            m_picture.pendingNibble = value;
        } else {
            // The digits 8 and 9 give 8 * 16 + 9 = 137, the byte 0x89.
            m_picture.data.append(static_cast<char>(m_picture.pendingNibble * 16 + value));
            m_picture.pendingNibble = -1;
        }
    }
}

void Reader::emitPicture() {
    // Taking the picture out of the member releases its data on return, whichever way this
    // function ends.
    const Picture picture = std::exchange(m_picture, Picture{});
    if (picture.kind == Picture::Kind::Unknown || picture.data.isEmpty())
        return;
    // The enclosing group is the one that shows the picture.
    if (m_states.size() < 2 || m_states[m_states.size() - 2].destination != Destination::Text)
        return;

    // A wrong signature is common (a metafile mislabelled by its writer) and needs no decoder
    // to be refused.
    const bool png = picture.kind == Picture::Kind::Png;
    if (!picture.data.startsWith(png ? QByteArrayView("\x89PNG\r\n\x1a\n")
                                     : QByteArrayView("\xff\xd8")))
        return;

    QBuffer buffer;
    buffer.setData(picture.data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, png ? "png" : "jpeg");
    // Comes from the image header, before anything is unpacked, so a huge picture is refused at
    // the cost of reading a few bytes.
    const QSize declared = reader.size();
    if (!declared.isValid())
        return;
    // Widened before multiplying: 65535 by 65535, which a JPEG can declare, does not fit an int.
    const qint64 pixels = qint64(declared.width()) * declared.height();
    if (pixels > kMaxPicturePixels || m_picturePixels + pixels > kMaxDocumentPicturePixels)
        return;
    const QImage image = reader.read();
    // The limits were checked against the declared size, so an image that unpacks to another one
    // is not accepted.
    if (image.isNull() || image.size() != declared)
        return;
    m_picturePixels += pixels;

    // The size asked for wins over the image's own: a goal of 1440 twips is 96 pixels, and a scale
    // of 50 percent makes it 48.
    double width = picture.widthGoal > 0 ? picture.widthGoal / kTwipsPerPixel : image.width();
    double height = picture.heightGoal > 0 ? picture.heightGoal / kTwipsPerPixel : image.height();
    width = std::clamp(width * picture.scaleX / 100.0, 1.0, kMaxPixels);
    height = std::clamp(height * picture.scaleY / 100.0, 1.0, kMaxPixels);

    const QUrl name(QStringLiteral("rtf-picture:%1").arg(++m_pictureCount));
    m_doc.addResource(QTextDocument::ImageResource, name, image);
    // Text read before the picture is still pending and has to be inserted ahead of it.
    flushAll();
    QTextImageFormat format;
    format.setName(name.toString());
    format.setWidth(width);
    format.setHeight(height);
    m_cursor.insertImage(format);
    m_endedWithParagraph = false;
}

// The font's own page comes first; a font that is missing from the table or names no page leaves
// the document's.
int Reader::currentCodePage() const {
    const State& s = m_states.back();
    if (s.chars.font >= 0) {
        const auto font = m_fonts.constFind(s.chars.font);
        if (font != m_fonts.cend() && font->codePage != 0)
            return font->codePage;
    }
    return m_documentCodePage;
}

CodePage& Reader::codePage(int number) {
    auto found = m_codePages.find(number);
    if (found == m_codePages.end())
        found = m_codePages.emplace(number, CodePage(number)).first;
    return found->second;
}

// Only collects. A change of format or link closes the whole run, while a change of code page
// alone just decodes what is there, so the text still goes in as one piece.
void Reader::emitBytes(QByteArrayView bytes) {
    const State& s = state();
    if (s.chars.hidden)
        return;
    const int page = currentCodePage();
    if (!(s.chars == m_pendingChars) || s.href != m_pendingHref)
        flushAll();
    else if (page != m_pendingCodePage)
        flushBytes();
    m_pendingChars = s.chars;
    m_pendingHref = s.href;
    m_pendingCodePage = page;
    m_pendingBytes.append(bytes);
    m_endedWithParagraph = false;
}

void Reader::emitText(const QString& text) {
    const State& s = state();
    if (s.chars.hidden)
        return;
    // Either way the waiting bytes are decoded first, or the new text would end up ahead of them.
    if (!(s.chars == m_pendingChars) || s.href != m_pendingHref)
        flushAll();
    else
        flushBytes();
    m_pendingChars = s.chars;
    m_pendingHref = s.href;
    m_pendingText.append(text);
    m_endedWithParagraph = false;
}

void Reader::flushBytes() {
    if (m_pendingBytes.isEmpty())
        return;
    // Uses the page noted when the bytes came in, as the current font may be another by now.
    m_pendingText.append(codePage(m_pendingCodePage).decode(m_pendingBytes));
    m_pendingBytes.clear();
}

void Reader::flushAll() {
    flushBytes();
    if (m_pendingText.isEmpty())
        return;
    const QString text = sanitized(std::exchange(m_pendingText, QString()));
    // The run is formatted as it was when collected; the current state has often moved on, since a
    // change is what causes most flushes.
    if (!text.isEmpty())
        m_cursor.insertText(text, charFormat(m_pendingChars, m_pendingHref));
}

void Reader::endParagraph(bool pageBreakAfter) {
    flushAll();
    QTextBlockFormat format = blockFormat(state().para);
    // Taken and cleared in one go, so a \page breaks before one paragraph only.
    if (std::exchange(m_pageBreakPending, false))
        format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    // Must come before insertBlock(), which moves the cursor to the new block. That block starts
    // with a copy of this format, page break included, until its own end replaces the whole of it.
    m_cursor.setBlockFormat(format);
    m_cursor.insertBlock();
    m_pageBreakPending = pageBreakAfter;
    m_endedWithParagraph = true;
}

QTextCharFormat Reader::charFormat(const CharState& chars, const QString& href) const {
    QTextCharFormat format;
    format.setFontWeight(chars.bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(chars.italic);
    format.setFontUnderline(chars.underline);
    format.setFontStrikeOut(chars.strike);
    format.setFontPointSize(chars.halfPoints / 2.0);
    // Full capitals win when both are on.
    if (chars.caps)
        format.setFontCapitalization(QFont::AllUppercase);
    else if (chars.smallCaps)
        format.setFontCapitalization(QFont::SmallCaps);
    if (chars.vertical == VerticalPosition::Super)
        format.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    else if (chars.vertical == VerticalPosition::Sub)
        format.setVerticalAlignment(QTextCharFormat::AlignSubScript);

    const auto font = m_fonts.constFind(chars.font);
    // Symbol fonts are left out because their bullets are already Unicode characters, which such a
    // font would draw as something else.
    if (font != m_fonts.cend() && !font->name.isEmpty() && font->codePage != CodePage::kSymbol)
        format.setFontFamilies({font->name});
    // Index 0, an index past the table and an automatic entry all leave the colour unset, so the
    // view's own applies.
    if (chars.foreground > 0 && chars.foreground < m_colors.size() &&
        m_colors[chars.foreground].isValid())
        format.setForeground(m_colors[chars.foreground]);
    if (chars.background > 0 && chars.background < m_colors.size() &&
        m_colors[chars.background].isValid())
        format.setBackground(m_colors[chars.background]);
    if (!href.isEmpty()) {
        format.setAnchor(true);
        format.setAnchorHref(href);
    }
    return format;
}

QTextBlockFormat Reader::blockFormat(const ParaState& para) const {
    QTextBlockFormat format;
    format.setAlignment(para.alignment);
    format.setLeftMargin(twipsToPixels(para.leftTwips));
    format.setRightMargin(twipsToPixels(para.rightTwips));
    format.setTextIndent(twipsToPixels(para.firstTwips));
    // Spacing cannot be negative, unlike the indents above.
    format.setTopMargin(std::max(0.0, twipsToPixels(para.beforeTwips)));
    format.setBottomMargin(std::max(0.0, twipsToPixels(para.afterTwips)));
    // 240 stands for single spacing, so 360 gives 150 percent.
    if (para.lineMultiple && para.lineSpacing > 0) {
        format.setLineHeight(std::min(para.lineSpacing * 100.0 / 240.0, 1000.0),
                             QTextBlockFormat::ProportionalHeight);
    } else if (para.lineSpacing > 0) {
        format.setLineHeight(twipsToPixels(para.lineSpacing), QTextBlockFormat::MinimumHeight);
    } else if (para.lineSpacing < 0) {
        // A value of -240 fixes the line at 16 pixels, even if the text is taller.
        format.setLineHeight(twipsToPixels(-para.lineSpacing), QTextBlockFormat::FixedHeight);
    }
    if (!para.tabTwips.isEmpty()) {
        QList<QTextOption::Tab> tabs;
        for (const int twips : para.tabTwips)
            tabs.append(
                QTextOption::Tab(std::max(0.0, twipsToPixels(twips)), QTextOption::LeftTab));
        format.setTabPositions(tabs);
    }
    return format;
}

QString decodePlainText(QByteArrayView bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    // Stateless, so a sequence cut off at the end counts as an error too. One error anywhere has
    // the whole text read as Windows-1252 instead, not just the part that failed.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = CodePage(CodePage::kWindows1252).decode(bytes);
    return text;
}

} // namespace

// Looks at the start only, after an optional byte-order mark and blanks; it does not say that the
// rest can be read.
bool looksLikeRtf(QByteArrayView bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    qsizetype i = 0;
    while (i < bytes.size() &&
           (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    return bytes.sliced(i).startsWith("{\\rtf");
}

// Replaces all that doc holds. Undo is off meanwhile, so loading leaves no steps to take back, and
// the caller's setting returns at the end. The modified flag is cleared last, because filling the
// document sets it.
void readInto(QByteArrayView bytes, QTextDocument& doc) {
    const bool undo = doc.isUndoRedoEnabled();
    doc.setUndoRedoEnabled(false);
    doc.clear();
    if (looksLikeRtf(bytes)) {
        Reader reader(doc);
        reader.read(bytes);
    } else {
        doc.setPlainText(decodePlainText(bytes));
    }
    doc.setUndoRedoEnabled(undo);
    doc.setModified(false);
}

// Throws std::runtime_error, with a message fit to show, when the file cannot be read. doc is
// touched only after all the bytes are in, so a failure leaves it as it was.
void loadDocument(const QString& path, QTextDocument& doc) {
    const QFileInfo info(path);
    if (info.isDir()) {
        throw std::runtime_error(
            QStringLiteral("Cannot read %1: it is a folder, not a file.").arg(path).toStdString());
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(
            QStringLiteral("Cannot open %1: %2.").arg(path, file.errorString()).toStdString());
    }
    const QByteArray bytes = file.readAll();
    // readAll() has no way of its own to report an error; without this check a broken read would
    // pass for a short or empty document.
    if (file.error() != QFileDevice::NoError) {
        throw std::runtime_error(
            QStringLiteral("Cannot read %1: %2.").arg(path, file.errorString()).toStdString());
    }
    readInto(bytes, doc);
}

} // namespace rtf
