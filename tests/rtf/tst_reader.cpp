// SPDX-License-Identifier: GPL-3.0-or-later
#include "rtf/reader.h"
#include "rtf/tokenizer.h"
#include "support/ordinary_user.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// The document's text with paragraphs as "\n"; line breaks, tabs and no-break spaces stay the
// characters they are, which toPlainText() would flatten.
QString textOf(const QTextDocument& doc) {
    // toRawText() marks the end of a paragraph with U+2029 and a line break with U+2028. Only the
    // first is replaced, so the two can still be told apart.
    QString text = doc.toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

// Turns a token into a short string, so that the tables can list expected tokens as plain text and
// a failure prints something readable. A parameter appears only if the input had one, which keeps
// \b apart from \b0.
QString describe(const rtf::Token& token) {
    using Type = rtf::Token::Type;
    switch (token.type) {
    case Type::GroupStart:
        return QStringLiteral("{");
    case Type::GroupEnd:
        return QStringLiteral("}");
    case Type::ControlWord:
        return u'\\' + QString::fromLatin1(token.word) +
               (token.hasParam ? QString::number(token.param) : QString());
    case Type::ControlSymbol:
        return QStringLiteral("sym:") + QLatin1Char(token.symbol);
    case Type::Text:
        return QStringLiteral("text:") + QString::fromLatin1(token.word);
    case Type::HexByte:
        // Base 16 without padding, in lower case: the byte 0x0f becomes "hex:f".
        return QStringLiteral("hex:") + QString::number(token.byte, 16);
    case Type::Binary:
        return QStringLiteral("bin:") + QString::fromLatin1(token.word.toByteArray().toHex());
    case Type::End:
        return QStringLiteral("end");
    }
    return {};
}

// Encodes a plain red image in the given format and returns the file's bytes as hex digits, ready
// to put inside a \pict group. Needs the Qt image plugin for that format.
QByteArray pictureHex(const char* format, QSize size,
                      QImage::Format pixels = QImage::Format_RGB32) {
    QImage image(size, pixels);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    // Wrapped as writers do, so the reader has to step over line breaks inside the data.
    QByteArray hex = bytes.toHex();
    // Each inserted break shifts the rest by one, so the step is 65 for lines of 64 digits: breaks
    // go in at 64, 129, 194 and so on.
    for (qsizetype i = 64; i < hex.size(); i += 65)
        hex.insert(i, '\n');
    return hex;
}

// Checks one expectation such as "b", "!i", "fs=14", "fg=#ff0000" or "align=center" against
// the character and paragraph formats at the first character of the probe.
void checkProperty(const QString& check, const QTextCharFormat& chars,
                   const QTextBlockFormat& block) {
    // The "!" counts only for the on/off keys b, i, ul, strike and super. Keys that take a value
    // ignore it, and the absence of a link has its own key, nolink.
    const bool negated = check.startsWith(u'!');
    const QString body = negated ? check.mid(1) : check;
    const QString key = body.section(u'=', 0, 0);
    // Takes everything after the first "=", so a link that contains "=" itself stays whole.
    const QString value = body.section(u'=', 1);
    const QByteArray where = check.toUtf8();

    if (key == u"b") {
        // Comparing with negated flips the expectation: for "!b" on normal text the left side is
        // false, negated is true, and the check passes.
        QVERIFY2((chars.fontWeight() >= QFont::Bold) != negated, where);
    } else if (key == u"i") {
        QVERIFY2(chars.fontItalic() != negated, where);
    } else if (key == u"ul") {
        QVERIFY2(chars.fontUnderline() != negated, where);
    } else if (key == u"strike") {
        QVERIFY2(chars.fontStrikeOut() != negated, where);
    } else if (key == u"super") {
        QVERIFY2((chars.verticalAlignment() == QTextCharFormat::AlignSuperScript) != negated,
                 where);
    } else if (key == u"fs") {
        QCOMPARE(chars.fontPointSize(), value.toDouble());
    } else if (key == u"font") {
        // Compares the first family of the list; a format without any gives an empty string here.
        QCOMPARE(chars.fontFamilies().toStringList().value(0), value);
    } else if (key == u"fg") {
        // "fg=" asks that no colour is set at all, which differs from black: such text follows the
        // palette of the view.
        if (value.isEmpty())
            QVERIFY2(!chars.hasProperty(QTextFormat::ForegroundBrush), where);
        else
            QCOMPARE(chars.foreground().color(), QColor(value));
    } else if (key == u"bg") {
        if (value.isEmpty())
            QVERIFY2(!chars.hasProperty(QTextFormat::BackgroundBrush), where);
        else
            QCOMPARE(chars.background().color(), QColor(value));
    } else if (key == u"href") {
        QVERIFY2(chars.isAnchor(), where);
        QCOMPARE(chars.anchorHref(), value);
    } else if (key == u"nolink") {
        QVERIFY2(!chars.isAnchor(), where);
    } else if (key == u"align") {
        // Any value other than center, right and justify is taken as left, so a misspelt one in a
        // table would check for left.
        const Qt::Alignment expected = value == u"center"    ? Qt::AlignHCenter
                                       : value == u"right"   ? Qt::AlignRight
                                       : value == u"justify" ? Qt::AlignJustify
                                                             : Qt::AlignLeft;
        QCOMPARE(block.alignment() & Qt::AlignHorizontal_Mask, expected);
    } else if (key == u"left") {
        QCOMPARE(block.leftMargin(), value.toDouble());
    } else if (key == u"right") {
        QCOMPARE(block.rightMargin(), value.toDouble());
    } else if (key == u"indent") {
        QCOMPARE(block.textIndent(), value.toDouble());
    } else if (key == u"top") {
        QCOMPARE(block.topMargin(), value.toDouble());
    } else if (key == u"bottom") {
        QCOMPARE(block.bottomMargin(), value.toDouble());
    } else {
        // An unknown key fails, so a typing error in a table cannot pass as a check that holds.
        QFAIL(qPrintable(QStringLiteral("unknown check ") + check));
    }
}

} // namespace

// Tests the reader in layers: first the tokens, then text, formats and pictures read from byte
// arrays, then damaged input, and last real files. Qt Test runs each _data slot before the slot of
// the same name and calls that slot once for each row.
class TestReader : public QObject {
    Q_OBJECT

private slots:
    void tokenizes_data();
    void tokenizes();
    void readsTextAndFormats_data();
    void readsTextAndFormats();
    void readsPictures_data();
    void readsPictures();
    void survivesMalformedInput_data();
    void survivesMalformedInput();
    void survivesEveryTruncation();
    void replacesEarlierContent();
    void loadsFiles();
    void refusesUnreadableFiles_data();
    void refusesUnreadableFiles();
    void readsTheShippedQuickManual();
};

void TestReader::tokenizes_data() {
    // The expected tokens are written in the form that describe() gives.
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("tokens");

    // One space after a control word belongs to the word and is not text. The y needs no space
    // before it, because a letter ends the number -20.
    QTest::newRow("word, parameter, eaten space")
        << QByteArray(R"({\b1 x\fs-20y})")
        << QStringList{"{", "\\b1", "text:x", "\\fs-20", "text:y", "}"};
    // \'F has a single digit before the next backslash and still gives a byte, 0x0f.
    QTest::newRow("symbols and hex") << QByteArray(R"(\{\\\'e9\'F\~)")
                                     << QStringList{"sym:{", "sym:\\", "hex:e9", "hex:f", "sym:~"};
    // A raw line break only splits the text into two tokens. A backslash right before the break
    // gives the same token as \par.
    QTest::newRow("line breaks dropped, backslash-newline is par")
        << QByteArray("a\r\nb\\\nc") << QStringList{"text:a", "text:b", "\\par", "text:c"};
    // The values stop at the ends of a 32-bit int. Digits beyond that still belong to the number
    // and must not spill into the text.
    QTest::newRow("huge parameter clamps, extra digits eaten")
        << QByteArray(R"(\fs99999999999999999999 x\li-99999999999)")
        << QStringList{"\\fs2147483647", "text:x", "\\li-2147483648"};
    // One space separates the length from the data. The next three bytes, 7b 5c 7d, are a brace, a
    // backslash and a brace, and must not open or close groups or start a word.
    QTest::newRow("binary payload taken verbatim")
        << QByteArray("\\bin3 {\\}z") << QStringList{"bin:7b5c7d", "text:z"};
    // The payload ends where the input does, here after two bytes.
    QTest::newRow("binary longer than the input")
        << QByteArray("\\bin999999 ab") << QStringList{"bin:6162"};
    QTest::newRow("lone backslash at the end") << QByteArray("x\\") << QStringList{"text:x"};
    // Without a hex digit the quote comes out as an ordinary symbol, and zz is kept as text.
    QTest::newRow("hex without digits") << QByteArray(R"(\'zz)") << QStringList{"sym:'", "text:zz"};
    QTest::newRow("minus without digits is not a parameter")
        << QByteArray(R"(\li-x)") << QStringList{"\\li", "text:-x"};
}

void TestReader::tokenizes() {
    QFETCH(QByteArray, input);
    QFETCH(QStringList, tokens);

    rtf::Tokenizer tokenizer(input);
    QStringList seen;
    // The End token stops the loop and is not recorded, so no row lists it.
    for (rtf::Token t = tokenizer.next(); t.type != rtf::Token::Type::End; t = tokenizer.next())
        seen.append(describe(t));
    QCOMPARE(seen, tokens);
}

void TestReader::readsTextAndFormats_data() {
    // text is the whole document after reading. The checks apply to the first place where probe is
    // found; a row without checks does not use its probe.
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("probe");
    QTest::addColumn<QStringList>("checks");

    QTest::newRow("bold on and off")
        << QByteArray(R"({\rtf1 a {\b bold} c\b d\b0 e})") << "a bold cde"
        << "bold" << QStringList{"b", "!i"};
    // The probe starts with the space after the group, the first character that must have lost the
    // bold.
    QTest::newRow("bold ends with its group")
        << QByteArray(R"({\rtf1 a {\b bold} c})") << "a bold c"
        << " c" << QStringList{"!b"};
    QTest::newRow("italic") << QByteArray(R"({\rtf1 {\i slanted}})") << "slanted"
                            << "slanted" << QStringList{"i", "!b"};
    QTest::newRow("underline until ulnone")
        << QByteArray(R"({\rtf1 \ul under\ulnone  over})") << "under over"
        << "over" << QStringList{"!ul"};
    QTest::newRow("underline") << QByteArray(R"({\rtf1 \ul under\ulnone  over})") << "under over"
                               << "under" << QStringList{"ul"};
    // \plain also sets the size back, to 12 points rather than to none.
    QTest::newRow("strike and plain") << QByteArray(R"({\rtf1 \b\strike x\plain y})") << "xy"
                                      << "y" << QStringList{"!b", "!strike", "fs=12"};
    QTest::newRow("size in half points") << QByteArray(R"({\rtf1 \fs28 big})") << "big"
                                         << "big" << QStringList{"fs=14"};
    QTest::newRow("default size is 12 points") << QByteArray(R"({\rtf1 plain})") << "plain"
                                               << "plain" << QStringList{"fs=12"};
    QTest::newRow("superscript") << QByteArray(R"({\rtf1 x{\super 2}})") << "x2"
                                 << "2" << QStringList{"super"};
    // The table begins with a bare semicolon, so entry 0 is the automatic colour, 1 is red and 2
    // is blue. \cf2 with \highlight1 is therefore blue on red.
    QTest::newRow("colour, highlight and automatic colour")
        << QByteArray(R"({\rtf1{\colortbl;\red255\green0\blue0;\red0\green0\blue255;})"
                      R"(\cf1 red \cf2\highlight1 blue \cf0\highlight0 auto})")
        << "red blue auto"
        << "blue" << QStringList{"fg=#0000ff", "bg=#ff0000"};
    QTest::newRow("automatic colour sets nothing")
        << QByteArray(R"({\rtf1{\colortbl;\red255\green0\blue0;}\cf1 red \cf0 auto})") << "red auto"
        << "auto" << QStringList{"fg=", "bg="};
    QTest::newRow("colour index out of range")
        << QByteArray(R"({\rtf1{\colortbl;\red255\green0\blue0;}\cf7 x})") << "x"
        << "x" << QStringList{"fg="};
    // The name of font 1 comes after a nested group that has to be skipped: neither its digits nor
    // its end may become part of the name or close the entry.
    QTest::newRow("font table with nested entries")
        << QByteArray(R"({\rtf1\deff0{\fonttbl{\f0\fswiss Arial;}{\f1\froman{\*\panose 0}Times )"
                      R"(New Roman;}}x\f1 y})")
        << "xy"
        << "y" << QStringList{"font=Times New Roman"};
    QTest::newRow("deff gives the default font")
        << QByteArray(R"({\rtf1\deff0{\fonttbl{\f0\fswiss Arial;}{\f1 Times;}}x})") << "x"
        << "x" << QStringList{"font=Arial"};
    QTest::newRow("escaped braces and backslash") << QByteArray(R"({\rtf1 \{a\}\\b})") << "{a}\\b"
                                                  << "a" << QStringList{};
    // In Windows-1252 the bytes 80, 96 and 93 are the euro sign, the en dash and the left double
    // quote. Latin-1 has control codes there.
    QTest::newRow("hex escape in Windows-1252")
        << QByteArray(R"({\rtf1\ansi caf\'e9 \'80\'96\'93})") << u"caf\u00e9 \u20ac\u2013\u201c"_s
        << "caf" << QStringList{};
    QTest::newRow("hex escape in the document's code page")
        << QByteArray(R"({\rtf1\ansi\ansicpg1251 \'c4\'e0})") << u"\u0414\u0430"_s << ""
        << QStringList{};
    // The same byte e1 is alpha in the Greek font and an accented a in the other, so the decoding
    // has to follow each font change.
    QTest::newRow("hex escape in the font's charset")
        << QByteArray(
               R"({\rtf1{\fonttbl{\f0 Arial;}{\f1\fcharset161 Arial Greek;}}\f1\'e1\f0\'e1})")
        << u"\u03b1\u00e1"_s << "" << QStringList{};
    // The Symbol font has its own encoding, in which b7 is the bullet; as Windows-1252 it would be
    // a middle dot.
    QTest::newRow("symbol font bullet")
        << QByteArray(R"({\rtf1{\fonttbl{\f0 Arial;}{\f3\fcharset2 Symbol;}}{\f3\'b7}\tab x})")
        << u"\u2022\tx"_s << "" << QStringList{};
    // The parameter is a signed 16-bit number, so values above 32767 are written negative: 65536 -
    // 3913 = 61623, which is U+F0B7. The question mark after each is the fallback for older
    // readers and is dropped.
    QTest::newRow("unicode with replacement skipped")
        << QByteArray(R"({\rtf1 \u8364? \u-3913?x})") << u"\u20ac \uf0b7x"_s << "" << QStringList{};
    QTest::newRow("uc2 skips two replacement characters")
        << QByteArray(R"({\rtf1\uc2 \u233\'65\'27z\uc0\u233 z})") << u"\u00e9z\u00e9z"_s << ""
        << QStringList{};
    // Three characters were due to be skipped, but the group closes first. The rest of the count
    // is dropped, so a and b survive.
    QTest::newRow("replacement skip ends with the group")
        << QByteArray(R"({\rtf1 {\uc3\u233}ab})") << u"\u00e9ab"_s << "" << QStringList{};
    QTest::newRow("typographic symbols")
        << QByteArray(R"({\rtf1 \bullet\emdash\endash\lquote\rquote\ldblquote\rdblquote\~\-\_})")
        << u"\u2022\u2014\u2013\u2018\u2019\u201c\u201d\u00a0\u00ad\u2011"_s << "" << QStringList{};
    // The last \par ends the paragraph "four" and leaves no empty one behind it.
    QTest::newRow("paragraphs, line and tab")
        << QByteArray(R"({\rtf1 one\par two\line three\tab four\par})")
        << u"one\ntwo\u2028three\tfour"_s << "" << QStringList{};
    QTest::newRow("page ends a paragraph") << QByteArray(R"({\rtf1 a\page b})") << "a\nb"
                                           << "" << QStringList{};
    // A group that starts with \* and an unknown word is left out with its contents. An unknown
    // word without the star loses only itself, as the next row shows.
    QTest::newRow("skipped destinations")
        << QByteArray(R"({\rtf1{\stylesheet{\s1 Heading;}}{\info{\title T}}{\header H}{\footer F})"
                      R"({\*\generator G}{\*\unknownthing U}shown})")
        << "shown"
        << "shown" << QStringList{};
    QTest::newRow("unknown words are ignored")
        << QByteArray(R"({\rtf1 \frobnicate42 a\zzz b})") << "ab"
        << "" << QStringList{};
    QTest::newRow("hidden text") << QByteArray(R"({\rtf1 a{\v secret}b})") << "ab"
                                 << "" << QStringList{};
    // The bullet and tab in \pntext are shown as they stand, while the \pn group only describes
    // them; showing both would double the bullet. 360 twips are 18 points, or 24 pixels at 96 per
    // inch.
    QTest::newRow("list text shown, pn definition skipped")
        << QByteArray(R"({\rtf1\pard\li360\fi-360{\pntext\bullet\tab}{\*\pn\pnlvlblt)"
                      R"({\pntxtb\bullet}}item\par})")
        << u"\u2022\titem"_s << "item" << QStringList{"left=24", "indent=-24"};
    QTest::newRow("listtext shown")
        << QByteArray(R"({\rtf1{\listtext 1.\tab}first})") << "1.\tfirst"
        << "" << QStringList{};
    QTest::newRow("unicode pair shows its unicode half")
        << QByteArray(R"({\rtf1{\upr{ansi}{\*\ud{\u946?}}}})") << u"\u03b2"_s << ""
        << QStringList{};
    QTest::newRow("centred") << QByteArray(R"({\rtf1\pard\qc middle\par\pard right?})")
                             << "middle\nright?"
                             << "middle" << QStringList{"align=center"};
    QTest::newRow("pard resets alignment")
        << QByteArray(R"({\rtf1\pard\qc middle\par\pard left})") << "middle\nleft"
        << "left" << QStringList{"align=left"};
    QTest::newRow("right and justified") << QByteArray(R"({\rtf1\qr r\par\qj j})") << "r\nj"
                                         << "r" << QStringList{"align=right"};
    // The same input as above, probed at its end: the last paragraph has no \par and must still
    // get its own alignment.
    QTest::newRow("justified last paragraph without par")
        << QByteArray(R"({\rtf1\qr r\par\qj j})") << "r\nj"
        << "j" << QStringList{"align=justify"};
    // One pixel is 15 twips (1440 per inch, 96 pixels per inch): 720 gives 48, 300 gives 20, -150
    // gives -10, 120 gives 8 and 240 gives 16.
    QTest::newRow("indents and spacing in twips")
        << QByteArray(R"({\rtf1\li720\ri300\fi-150\sb120\sa240 para\par})") << "para"
        << "para" << QStringList{"left=48", "right=20", "indent=-10", "top=8", "bottom=16"};
    // The instruction sits in a group of its own inside \fldinst, and its text has to be collected
    // from there. Formats inside the result still apply on top of the link.
    QTest::newRow("hyperlink field")
        << QByteArray(R"({\rtf1 see {\field{\*\fldinst{HYPERLINK "https://tobermix.example.org/"}})"
                      R"({\fldrslt{\ul\cf0 our page}}} now})")
        << "see our page now"
        << "our page" << QStringList{"href=https://tobermix.example.org/", "ul"};
    QTest::newRow("link ends with its field")
        << QByteArray(
               R"({\rtf1 {\field{\*\fldinst HYPERLINK "https://a.example/"}{\fldrslt a}} b})")
        << "a b"
        << " b" << QStringList{"nolink"};
    // In RTF the doubled backslash stands for one, so the instruction reads \l "keys". That names
    // a place in the document and becomes the link "#keys".
    QTest::newRow("hyperlink to a place")
        << QByteArray(R"({\rtf1{\field{\*\fldinst HYPERLINK \\l "keys"}{\fldrslt Keys}}})")
        << "Keys"
        << "Keys" << QStringList{"href=#keys"};
    QTest::newRow("other fields show their result")
        << QByteArray(R"({\rtf1{\field{\*\fldinst PAGE}{\fldrslt 7}}})") << "7"
        << "7" << QStringList{"nolink"};
    QTest::newRow("missing closing brace")
        << QByteArray(R"({\rtf1 {\b bold} plain)") << "bold plain"
        << "bold" << QStringList{"b"};
    // The brace that closes the opening group ends the document, and whatever follows it is not
    // shown.
    QTest::newRow("text after the document's end")
        << QByteArray(R"({\rtf1 inside}} outside {\b more})") << "inside"
        << "" << QStringList{};
    QTest::newRow("truncated in a control word") << QByteArray(R"({\rtf1 {\i ab\par)") << "ab"
                                                 << "ab" << QStringList{"i"};
    QTest::newRow("truncated in a hex escape") << QByteArray(R"({\rtf1 ab\'e)") << "ab"
                                               << "" << QStringList{};
    // Without an RTF header the input is taken as it is: braces and backslashes are ordinary
    // characters, and the line feed starts a new paragraph.
    QTest::newRow("plain text") << QByteArray("Just words,\nno {braces} \\here")
                                << "Just words,\nno {braces} \\here"
                                << "" << QStringList{};
    QTest::newRow("plain UTF-8 with byte-order mark")
        << QByteArray("\xEF\xBB\xBFPad \xE2\x86\x92 play") << u"Pad \u2192 play"_s << ""
        << QStringList{};
    // A lone E9 is not valid UTF-8, so the bytes are read one per character.
    QTest::newRow("plain text that is not UTF-8")
        << QByteArray("caf\xE9") << u"caf\u00e9"_s << "" << QStringList{};
    // Neither the byte-order mark nor the line break before the first brace may make this pass for
    // plain text.
    QTest::newRow("rich text after a byte-order mark")
        << QByteArray("\xEF\xBB\xBF\r\n{\\rtf1 {\\b x}}") << "x"
        << "x" << QStringList{"b"};
    QTest::newRow("empty input") << QByteArray() << ""
                                 << "" << QStringList{};
}

void TestReader::readsTextAndFormats() {
    QFETCH(QByteArray, input);
    QFETCH(QString, text);
    QFETCH(QString, probe);
    QFETCH(QStringList, checks);

    QTextDocument doc;
    rtf::readInto(input, doc);
    QCOMPARE(textOf(doc), text);
    // These rows are about the text alone, and some have an empty probe that could not be searched
    // for.
    if (checks.isEmpty())
        return;

    const QTextCursor found = doc.find(probe);
    QVERIFY2(!found.isNull(), qPrintable(probe));
    QTextCursor at(&doc);
    // A cursor reports the format of the character before it, so it stands one past the start to
    // see the first character of the probe.
    at.setPosition(found.selectionStart() + 1);
    for (const QString& check : checks) {
        checkProperty(check, at.charFormat(), at.blockFormat());
        // A failed check inside checkProperty() returns only from that function, so the loop has
        // to stop by itself.
        if (QTest::currentTestFailed())
            return;
    }
}

void TestReader::readsPictures_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("text");
    // Holds the size after decoding, while shown is the size on the page; scaling changes only the
    // second.
    QTest::addColumn<QSize>("pixels"); // of the stored image; invalid when none is expected
    QTest::addColumn<QSizeF>("shown");

    const QByteArray png = pictureHex("PNG", {4, 2});
    const QByteArray jpeg = pictureHex("JPEG", {8, 8});
    // A picture takes one place in the text, U+FFFC, and without a goal or scale it is shown at
    // its pixel size.
    QTest::newRow("png at its own size") << QByteArray(R"({\rtf1 a{\pict\pngblip )" + png + "}b}")
                                         << u"a\ufffcb"_s << QSize(4, 2) << QSizeF(4, 2);
    // The goal is in twips: 1200 / 15 = 80 and 600 / 15 = 40 pixels. Writers store the picture a
    // second time as a metafile under \nonshppict, and only one of the two may appear.
    QTest::newRow("png scaled to its goal")
        << QByteArray(R"({\rtf1{\*\shppict{\pict\pngblip\picw4\pich2\picwgoal1200\pichgoal600 )" +
                      png + R"(}}{\nonshppict{\pict\wmetafile8 0100}}})")
        << u"\ufffc"_s << QSize(4, 2) << QSizeF(80, 40);
    // Each direction has its own factor: 50 percent of 8 is 4, and 200 percent of 8 is 16.
    QTest::newRow("picture scale in percent")
        << QByteArray(R"({\rtf1{\pict\jpegblip\picscalex50\picscaley200 )" + jpeg + "}}")
        << u"\ufffc"_s << QSize(8, 8) << QSizeF(4, 16);
    QTest::newRow("metafile skipped")
        << QByteArray(R"({\rtf1 a{\pict\wmetafile8 0100090000}b})") << "ab" << QSize() << QSizeF();
    // The data begins with a genuine PNG signature, so the fault appears only when the image is
    // decoded. The text around it is kept.
    QTest::newRow("corrupt png skipped")
        << QByteArray(R"({\rtf1 a{\pict\pngblip 89504e470d0a1a0a00ff}b})") << "ab" << QSize()
        << QSizeF();
    // A few kilobytes of one-bit PNG that would unpack to 25 million pixels.
    QTest::newRow("picture too large to unpack")
        << QByteArray(R"({\rtf1 a{\pict\pngblip )" +
                      pictureHex("PNG", {5000, 5000}, QImage::Format_Mono) + "}b}")
        << "ab" << QSize() << QSizeF();
    // The data stops half-way with its groups still open; the letter before the picture must
    // remain.
    QTest::newRow("truncated picture data")
        << QByteArray(R"({\rtf1 a{\pict\pngblip )" + png.left(png.size() / 2)) << "a" << QSize()
        << QSizeF();
    // The length counts raw bytes, not hex digits. fromHex() passes over the line breaks that
    // pictureHex() put in.
    QTest::newRow("binary picture data")
        << QByteArray(R"({\rtf1{\pict\pngblip\bin)" +
                      QByteArray::number(QByteArray::fromHex(png).size()) + " " +
                      QByteArray::fromHex(png) + "}}")
        << u"\ufffc"_s << QSize(4, 2) << QSizeF(4, 2);
}

void TestReader::readsPictures() {
    QFETCH(QByteArray, input);
    QFETCH(QString, text);
    QFETCH(QSize, pixels);
    QFETCH(QSizeF, shown);

    QTextDocument doc;
    rtf::readInto(input, doc);
    QCOMPARE(textOf(doc), text);

    const qsizetype at = text.indexOf(QChar::ObjectReplacementCharacter);
    // A row has the placeholder in its text exactly when it expects an image; a mismatch in either
    // direction fails.
    QCOMPARE(at >= 0, pixels.isValid());
    if (at < 0)
        return;
    QTextCursor cursor(&doc);
    // One past the placeholder, since the cursor gives the format of the character before it.
    cursor.setPosition(at + 1);
    const QTextImageFormat format = cursor.charFormat().toImageFormat();
    QVERIFY(format.isValid());
    QCOMPARE(QSizeF(format.width(), format.height()), shown);
    // The format's name is the key under which the reader stored the image in the document.
    const QImage image =
        doc.resource(QTextDocument::ImageResource, QUrl(format.name())).value<QImage>();
    QCOMPARE(image.size(), pixels);
    // Compares with a margin, because JPEG does not keep the exact red.
    QCOMPARE(image.pixelColor(0, 0).red() > 200, true);
}

void TestReader::survivesMalformedInput_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("text"); // null: only that it returns

    // Nesting this deep would exhaust the stack of a reader that called itself for each group.
    QTest::newRow("a million opening braces") << "{\\rtf1 " + QByteArray(1'000'000, '{') + "x"
                                              << "x";
    // Every level has to be counted, however deep. If some were not, the 5000 closing braces would
    // end the document early and y would be lost.
    QTest::newRow("deep nesting then closing")
        << "{\\rtf1 " + QByteArray(5000, '{') + "{\\b x}" + QByteArray(5000, '}') + "y}"
        << "xy";
    QTest::newRow("a million closing braces") << "{\\rtf1 x" + QByteArray(1'000'000, '}') << "x";
    QTest::newRow("huge numbers everywhere")
        << QByteArray(R"({\rtf1\uc2147483647\fs99999999999\li-99999999999\cf2147483647 )"
                      R"(\u99999999999 x\u-99999999999 y})")
        << QString();
    QTest::newRow("endless parameter digits") << "{\\rtf1\\fs" + QByteArray(200'000, '9') + " x}"
                                              << "x";
    QTest::newRow("endless control word") << "{\\rtf1\\" + QByteArray(200'000, 'a') + " x}"
                                          << "x";
    QTest::newRow("binary claims more than there is")
        << QByteArray("{\\rtf1{\\pict\\pngblip\\bin2147483647 abc") << QString();
    // A negative length means no data, so the text that follows is read as usual.
    QTest::newRow("negative binary length") << QByteArray("{\\rtf1 \\bin-5 x}") << "x";
    QTest::newRow("picture claims enormous goals")
        << QByteArray(R"({\rtf1{\pict\pngblip\picwgoal2147483647\pichgoal-9 00}})") << "";
    QTest::newRow("field without result")
        << QByteArray(R"({\rtf1{\field{\*\fldinst HYPERLINK)") << "";
    // Outside a field the result is still shown and the instruction is still skipped.
    QTest::newRow("result without field")
        << QByteArray(R"({\rtf1{\fldrslt x}{\*\fldinst y}z})") << "xz";
    QTest::newRow("font table never closed") << QByteArray(R"({\rtf1{\fonttbl{\f0 Arial)") << "";
    QTest::newRow("fonts without numbers")
        << QByteArray(R"({\rtf1{\fonttbl Arial;\f Times;}\f x})") << "x";
    QTest::newRow("colour table junk")
        << QByteArray(R"({\rtf1{\colortbl\red999\green-4;;;\blue;}\cf1\cf3 x})") << "x";
    // 8233 is U+2029, the paragraph separator, and 65532 is U+FFFC, the picture placeholder.
    // Inserted as text they would fake a paragraph or a picture, so they are dropped like the
    // control codes.
    QTest::newRow("control characters in text")
        << QByteArray("{\\rtf1 a\\'0a\\'0d\\'00\\u8233?\\u65532?\\u10?b}") << "ab";
    // The star counts only at the start of a group, where it hides " y". The two others do
    // nothing, and the space after the second is text.
    QTest::newRow("stray star") << QByteArray(R"({\rtf1 \*x\* {\* y}z})") << "x z";
    QTest::newRow("only a header") << QByteArray(R"({\rtf)") << "";
    // 65536 - 10179 = 55357 is U+D83D, the first half of a pair whose second half never comes.
    QTest::newRow("lone surrogate") << QByteArray(R"({\rtf1 \u-10179?})") << QString();
}

void TestReader::survivesMalformedInput() {
    QFETCH(QByteArray, input);
    QFETCH(QString, text);

    QTextDocument doc;
    rtf::readInto(input, doc);
    // A null string marks rows whose text is left open. An empty one is not null and demands an
    // empty document.
    if (!text.isNull())
        QCOMPARE(textOf(doc), text);
}

void TestReader::survivesEveryTruncation() {
    // A file cut off anywhere (a half-written download, a full disk) must still read as far
    // as it goes; the shipped manual exercises most of the reader in a few kilobytes.
    QFile file(QStringLiteral(TOBERMIX_QUICK_MANUAL));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    QTextDocument full;
    rtf::readInto(whole, full);
    const QString fullText = textOf(full);

    // One document serves all the cuts, so each read also has to clear what the one before left.
    QTextDocument doc;
    // Takes every seventh length, beginning with empty input, to keep the test short while the
    // cuts still fall at varied places in words, escapes and picture data.
    for (qsizetype cut = 0; cut < whole.size(); cut += 7) {
        rtf::readInto(QByteArrayView(whole).first(cut), doc);
        // A shortened file may come out one character longer than the whole, but no more, so
        // leaked control words or picture digits would be caught.
        QVERIFY2(doc.characterCount() <= full.characterCount() + 1,
                 qPrintable(QStringLiteral("cut at %1").arg(cut)));
    }
}

void TestReader::replacesEarlierContent() {
    QTextDocument doc;
    rtf::readInto(QByteArray("{\\rtf1{\\pict\\pngblip ") + pictureHex("PNG", {2, 2}) + "}}", doc);
    // The image's key has to be fetched now, since the next read replaces the fragment that
    // carries it.
    const QUrl first(doc.begin().begin().fragment().charFormat().toImageFormat().name());
    QVERIFY(!doc.resource(QTextDocument::ImageResource, first).isNull());

    // Centred and bold, so that the plain read further down can show that neither format carries
    // over.
    rtf::readInto(QByteArray(R"({\rtf1\qc{\b again}})"), doc);
    QCOMPARE(textOf(doc), QStringLiteral("again"));
    // Clearing the text alone would not be enough: the old image must go from the document's
    // resources too.
    QVERIFY(doc.resource(QTextDocument::ImageResource, first).isNull());
    // Reading is not an edit by the user, so the document counts as unchanged and offers no undo.
    QVERIFY(!doc.isModified());
    QVERIFY(!doc.isUndoAvailable());

    // Without an RTF header this takes the plain text path, which has to reset alignment and
    // weight as well.
    rtf::readInto(QByteArray("plain"), doc);
    QCOMPARE(textOf(doc), QStringLiteral("plain"));
    QCOMPARE(doc.begin().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    QTextCursor cursor(&doc);
    cursor.setPosition(1);
    QVERIFY(cursor.charFormat().fontWeight() < QFont::Bold);
}

void TestReader::loadsFiles() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString rich = dir.filePath(QStringLiteral("rich é.rtf"));
    // Plain words under an .rtf name: the content decides how a file is read, not its extension.
    const QString plain = dir.filePath(QStringLiteral("notes.rtf"));
    for (const auto& [path, bytes] : {std::pair{rich, QByteArray(R"({\rtf1 {\b Pads}})")},
                                      std::pair{plain, QByteArray("Pads")}}) {
        // The file is closed at the end of each pass, so its bytes are on disk before
        // loadDocument() opens it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTextDocument doc;
    rtf::loadDocument(rich, doc);
    QCOMPARE(textOf(doc), QStringLiteral("Pads"));
    QTextCursor cursor(&doc);
    cursor.setPosition(1);
    QVERIFY(cursor.charFormat().fontWeight() >= QFont::Bold);

    rtf::loadDocument(plain, doc);
    QCOMPARE(textOf(doc), QStringLiteral("Pads"));
}

void TestReader::refusesUnreadableFiles_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("unreadable");

    QTest::newRow("missing") << "gone.rtf" << false << false;
    QTest::newRow("a folder") << "folder.rtf" << true << false;
    QTest::newRow("no permission") << "locked.rtf" << false << true;
}

void TestReader::refusesUnreadableFiles() {
    QFETCH(QString, name);
    QFETCH(bool, folder);
    QFETCH(bool, unreadable);
    // Root may read a file whatever its permission bits say, so this row would fail for no fault
    // of the reader. The two strings repeat this slot's name and the row's tag and have to change
    // with them.
    if (unreadable && testing::runningAsRoot())
        return testing::runAsOrdinaryUser("refusesUnreadableFiles", "no permission");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    if (folder)
        QVERIFY(QDir().mkdir(path));
    if (unreadable) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\\rtf1 x}");
        file.close();
        // Leaves only the right to write, so opening the file for reading must fail.
        QVERIFY(file.setPermissions(QFileDevice::WriteOwner));
        QFile probe(path);
        // Makes sure the setup works before the reader is blamed: some rights, or some file
        // systems, let the file be read all the same.
        QVERIFY2(!probe.open(QIODevice::ReadOnly),
                 "a file without read permission was read: these rights read any file");
    }

    QTextDocument doc;
    // Gives the document known content, to show at the end that a failed load leaves it untouched.
    doc.setPlainText(QStringLiteral("before"));
    try {
        rtf::loadDocument(path, doc);
        QFAIL("no exception");
    } catch (const std::runtime_error& error) {
        // The message has to name the file by its full path.
        QVERIFY2(QString::fromUtf8(error.what()).contains(path), error.what());
    }
    QCOMPARE(doc.toPlainText(), QStringLiteral("before"));
}

void TestReader::readsTheShippedQuickManual() {
    QFile file(QStringLiteral(TOBERMIX_QUICK_MANUAL));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(rtf::looksLikeRtf(bytes));

    QTextDocument doc;
    rtf::readInto(bytes, doc);
    const QString text = textOf(doc);
    // Phrases from the manual's text; a missing one means that a group was skipped by mistake or a
    // word was broken up.
    for (const char* phrase : {"Ctrl+O", "Ctrl+S", "Ctrl+Q", "F1", ".tbmx", "Demo PAD Preset List",
                               "Show Timer when playing the Sample"}) {
        QVERIFY2(text.contains(QLatin1String(phrase)), phrase);
    }
    QVERIFY(text.contains(QChar(0x2022))); // the bulleted list
    QVERIFY(!text.contains(u'\\'));        // no control word leaked into the text
    QVERIFY(!text.contains(u'{') && !text.contains(u'}'));

    // Each flag stays set once any fragment of the document shows the feature, so the test does
    // not depend on where in the manual it occurs.
    bool bold = false;
    bool large = false;
    bool coloured = false;
    bool image = false;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            bold = bold || format.fontWeight() >= QFont::Bold;
            // The default is 12 points, so 14 or more can only come from a size given in the file.
            large = large || format.fontPointSize() >= 14;
            coloured = coloured || format.hasProperty(QTextFormat::ForegroundBrush);
            image = image || format.isImageFormat();
        }
    }
    QVERIFY(bold);
    QVERIFY(large);
    QVERIFY(coloured);
    QVERIFY(image);
}

// Fonts and images in a QTextDocument need a GUI application object, so the variant without a GUI
// would not do here.
QTEST_MAIN(TestReader)
#include "tst_reader.moc"
