#include "platform/text/TextCleaning.h"

#include <gtest/gtest.h>

namespace framewell::platform::text {
namespace {

const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");  // one emoji, joined
const QString flagFR = QStringLiteral("\U0001F1EB\U0001F1F7");
const QString flagDE = QStringLiteral("\U0001F1E9\U0001F1EA");
const QString eAcute = QStringLiteral("e\u0301");  // e and a combining accent

std::string show(const QString& text) { return text.toStdString(); }

TEST(TextCleaningTest, ControlAndFormatCharactersGoJoinersStay) {
    struct Case {
        QString in;
        QString out;
    };
    for (const Case& c : {
             Case{QStringLiteral("evil\u202Egnp.json"), QStringLiteral("evilgnp.json")},  // right-to-left override
             Case{QStringLiteral("a\nb\tc\rd"), QStringLiteral("abcd")},
             Case{QString(QChar(0)) + QStringLiteral("x\u007F\u0085"), QStringLiteral("x")},  // NUL, DEL, NEL
             Case{QStringLiteral("\uFEFFname\u200B"), QStringLiteral("name")},  // byte-order mark, zero-width space
             Case{QStringLiteral("a\U000E0001b"), QStringLiteral("ab")},        // a format character above U+FFFF
             Case{QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") + QChar(0xDC00), QStringLiteral("ab")},
             Case{family, family},
             Case{QStringLiteral("\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"),
                  QStringLiteral("\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645")},  // Persian with its non-joiner
             Case{eAcute + flagFR, eAcute + flagFR},
         }) {
        EXPECT_EQ(removingControlCharacters(c.in), c.out) << show(c.in);
    }
}

TEST(TextCleaningTest, TrimmingTakesEveryKindOfSpaceFromBothEnds) {
    EXPECT_EQ(trimmed(QStringLiteral(" \t a b \u3000\u00A0")), QStringLiteral("a b"));
    EXPECT_EQ(trimmed(QStringLiteral("\u2028x\u2029")), QStringLiteral("x"));
    EXPECT_EQ(trimmed(QStringLiteral("   ")), QString());
}

TEST(TextCleaningTest, CountsAndCutsWholeUserPerceivedCharacters) {
    struct Case {
        QString text;
        qsizetype count;
        qsizetype limit;
        QString first;
    };
    for (const Case& c : {
             Case{QStringLiteral("abc"), 3, 2, QStringLiteral("ab")},
             Case{eAcute + eAcute + eAcute, 3, 2, eAcute + eAcute},
             Case{flagFR + flagDE, 2, 1, flagFR},
             Case{family + QStringLiteral("x"), 2, 1, family},
             Case{QStringLiteral("ab"), 2, 5, QStringLiteral("ab")},
             Case{QStringLiteral("ab"), 2, 0, QString()},
             Case{QString(), 0, 3, QString()},
         }) {
        EXPECT_EQ(graphemeCount(c.text), c.count) << show(c.text);
        EXPECT_EQ(firstGraphemes(c.text, c.limit), c.first) << show(c.text) << " limit " << c.limit;
    }
}

TEST(TextCleaningTest, Utf8LimitNeverSplitsACharacter) {
    struct Case {
        QString text;
        qsizetype maxBytes;
        QString kept;
    };
    for (const Case& c : {
             Case{QStringLiteral("h\u00E9llo"), 3, QStringLiteral("h\u00E9")},  // é is two bytes
             Case{QStringLiteral("h\u00E9llo"), 2, QStringLiteral("h")},
             Case{eAcute + QStringLiteral("x"), 2, QString()},  // the cluster takes three bytes
             Case{eAcute + QStringLiteral("x"), 3, eAcute},
             Case{flagFR + QStringLiteral("x"), 7, QString()},  // two four-byte code points
             Case{flagFR + QStringLiteral("x"), 8, flagFR},
             Case{QStringLiteral("abc"), 3, QStringLiteral("abc")},
             Case{QStringLiteral("abc"), 0, QString()},
         }) {
        const QString kept = limitedToUtf8Bytes(c.text, c.maxBytes);
        EXPECT_EQ(kept, c.kept) << show(c.text) << " max " << c.maxBytes;
        EXPECT_LE(kept.toUtf8().size(), c.maxBytes);
    }
}

}  // namespace
}  // namespace framewell::platform::text
