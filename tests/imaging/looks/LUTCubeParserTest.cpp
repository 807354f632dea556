#include "imaging/looks/LUTCubeParser.h"

#include "imaging/looks/LUTCanonical.h"

#include <gtest/gtest.h>

using framewell::LUTCanonical;
using framewell::LUTCubeParser;

namespace {

// N^3 rows of `row`, each ending with `ending`.
QByteArray rows(int n, const QByteArray& row = "0 0 0", const QByteArray& ending = "\n") {
    return (row + ending).repeated(n * n * n);
}

QByteArray minimal16() { return "LUT_3D_SIZE 16\n" + rows(16); }

QString categoryOf(const QByteArray& file) {
    const auto parsed = LUTCubeParser::parse(file);
    return parsed ? QStringLiteral("accepted") : parsed.error().category;
}

// A comment line of exactly `length` bytes (without its ending).
QByteArray commentLine(qsizetype length) { return "#" + QByteArray(length - 1, 'c'); }

TEST(LUTCubeParser, MinimalFileGivesCanonicalData) {
    const QByteArray file = minimal16();
    const auto parsed = LUTCubeParser::parse(file);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().category.toStdString();
    EXPECT_EQ(parsed->dimension, 16);
    EXPECT_FALSE(parsed->title.has_value());
    EXPECT_EQ(parsed->canonicalData.size(), 49'188);
    EXPECT_EQ(parsed->sourceByteSize, file.size());
    const auto look = LUTCanonical::decode(parsed->canonicalData);
    ASSERT_TRUE(look.has_value());
    EXPECT_EQ(look->domainMinimum(), (LUTCanonical::Color{0, 0, 0}));
    EXPECT_EQ(look->domainMaximum(), (LUTCanonical::Color{1, 1, 1}));
}

TEST(LUTCubeParser, RowsKeepFileOrderAndDomainsAnyPosition) {
    QByteArray file = "DOMAIN_MIN -0.5 0 0\nLUT_3D_SIZE 17\n";
    for (int i = 0; i < 17 * 17 * 17; ++i)
        file += QByteArray::number(i % 17) + " " + QByteArray::number(i) + " -0\n";
    file += "DOMAIN_MAX 2 1 .5\n";
    const auto parsed = LUTCubeParser::parse(file);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().category.toStdString();
    const auto look = LUTCanonical::decode(parsed->canonicalData);
    ASSERT_TRUE(look.has_value());
    EXPECT_EQ(look->domainMinimum(), (LUTCanonical::Color{-0.5F, 0, 0}));
    EXPECT_EQ(look->domainMaximum(), (LUTCanonical::Color{2, 1, 0.5F}));
    EXPECT_EQ(look->values()[0], (LUTCanonical::Color{0, 0, 0}));
    EXPECT_EQ(look->values()[20], (LUTCanonical::Color{3, 20, 0}));
    EXPECT_FALSE(std::signbit(look->values()[20].blue));  // -0 is stored as +0
    EXPECT_EQ(look->values()[4912], (LUTCanonical::Color{16, 4912, 0}));
}

TEST(LUTCubeParser, LineEndingsMarksIndentsAndCommentsGiveTheSameData) {
    const QByteArray expected = LUTCubeParser::parse(minimal16())->canonicalData;
    const QByteArray withoutFinalFeed = minimal16().chopped(1);
    const std::pair<const char*, QByteArray> variants[] = {
        {"CR LF", "LUT_3D_SIZE 16\r\n" + rows(16, "0 0 0", "\r\n")},
        {"byte-order mark", "\xEF\xBB\xBF" + minimal16()},
        {"leading tabs", "\t\tLUT_3D_SIZE 16\n" + rows(16, "\t0\t0 0")},
        {"comments", "# look\nLUT_3D_SIZE 16 # size\n" + rows(16, "0 0 0 # row")},
        {"no final line feed", withoutFinalFeed},
        {"no-break spaces", "LUT_3D_SIZE\xC2\xA0" "16\n" + rows(16, "0\xE2\x80\x83" "0 0")},
    };
    for (const auto& [what, file] : variants) {
        SCOPED_TRACE(what);
        const auto parsed = LUTCubeParser::parse(file);
        ASSERT_TRUE(parsed.has_value()) << parsed.error().category.toStdString();
        EXPECT_EQ(parsed->canonicalData, expected);
        EXPECT_EQ(parsed->sourceByteSize, file.size());
    }
}

TEST(LUTCubeParser, ByteLimits) {
    // Exactly the largest input: a valid file padded with full-length comment lines.
    QByteArray atLimit = minimal16();
    while (atLimit.size() + 4097 <= LUTCubeParser::largestInput)
        atLimit += commentLine(4096) + "\n";
    atLimit += commentLine(LUTCubeParser::largestInput - atLimit.size() - 1) + "\n";
    ASSERT_EQ(atLimit.size(), 16'777'216);
    const QByteArray overLimit = atLimit + "\n";
    const QByteArray lineOf4096 = minimal16() + commentLine(4096) + "\r\n";
    const QByteArray lineOf4097 = minimal16() + commentLine(4097) + "\n";
    const QByteArray crCrLf = minimal16() + commentLine(4096) + "\r\r\n";
    const QByteArray lastLineOver = minimal16() + commentLine(4097);
    const QByteArray crOnly = "LUT_3D_SIZE 16\r" + rows(16, "0 0 0", "\r");
    QByteArray lines300000 = minimal16() + QByteArray(300'000 - 4097, '\n');
    const QByteArray lines300001 = lines300000 + "\n" + "\xFF";

    const std::pair<const char*, std::pair<QByteArray, QString>> cases[] = {
        {"16,777,216 bytes", {atLimit, "accepted"}},
        {"16,777,217 bytes", {overLimit, "file_too_large"}},
        {"4096 bytes then CR LF", {lineOf4096, "accepted"}},
        {"4097 bytes then LF", {lineOf4097, "line_too_long"}},
        {"4096 bytes then CR CR LF", {crCrLf, "line_too_long"}},
        {"last line of 4097 bytes without a feed", {lastLineOver, "line_too_long"}},
        {"carriage returns only", {crOnly, "line_too_long"}},
        {"300,000 lines", {lines300000, "accepted"}},
        {"300,001 lines before a bad UTF-8 byte", {lines300001, "too_many_lines"}},
    };
    for (const auto& [what, c] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(categoryOf(c.first), c.second);
    }
}

TEST(LUTCubeParser, TextMustBeUtf8) {
    const QByteArray bad[] = {"\xFF", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"};
    for (const QByteArray& bytes : bad) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        EXPECT_EQ(categoryOf(minimal16() + "# " + bytes + "\n"), "invalid_utf8");
    }
    // Well-formed text beyond ASCII in a comment or a title is fine.
    EXPECT_EQ(categoryOf("TITLE \"Sommer \xC3\xBC \xF0\x9F\x8E\xA5\"\n" + minimal16() + "# \xE2\x82\xAC\n"), "accepted");
    EXPECT_EQ(*LUTCubeParser::parse("TITLE \"Sommer \xC3\xBC \xF0\x9F\x8E\xA5\"\n" + minimal16())->title,
              QString::fromUtf8("Sommer \xC3\xBC \xF0\x9F\x8E\xA5"));
}

TEST(LUTCubeParser, Titles) {
    struct Row {
        QByteArray line;
        QString result;  // the title, or the category
    };
    const Row cases[] = {
        {"TITLE \"Warm Look\"", "Warm Look"},
        {"TITLE Warm Look", "invalid_title"},
        {"TITLE \"\"", "invalid_title"},
        {"TITLE", "invalid_title"},
        {"TITLE \"a#b\"", "a#b"},
        {"TITLE a#b", "a"},
        {"TITLE 'single \"quoted\"'", "single \"quoted\""},
        {"TITLE \"esc \\\" \\\\ \\$ \\` \\n\"", "esc \" \\ $ ` \\n"},
        {"TITLE back\\ slash", "back slash"},
        {"TITLE pre\"mid dle\"post", "premid dlepost"},
        {"  \tTITLE\tTabbed", "Tabbed"},
        {"TITLE \"open", "invalid_title"},
        {"TITLE 'open", "invalid_title"},
        {"TITLE trailing\\", "invalid_title"},
        {"TITLE \"trailing\\", "invalid_title"},
        {"TITLE \"Look\"\r", "Look"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.line.toStdString());
        const auto parsed = LUTCubeParser::parse(row.line + "\n" + minimal16());
        EXPECT_EQ(parsed ? *parsed->title : parsed.error().category, row.result);
    }
    // A second TITLE is refused as a repeat even when it is malformed itself.
    EXPECT_EQ(categoryOf("TITLE One\n" + minimal16() + "TITLE \"open\n"), "duplicate_directive");
    // TITLEX is no title line but an unknown keyword.
    EXPECT_EQ(categoryOf("TITLEX a\n" + minimal16()), "unknown_directive");
}

TEST(LUTCubeParser, SizeDirective) {
    const std::pair<QByteArray, QString> cases[] = {
        {"LUT_3D_SIZE 33.0", "invalid_dimension"},
        {"LUT_3D_SIZE +33", "invalid_dimension"},
        {"LUT_3D_SIZE 33 33", "invalid_dimension"},
        {"LUT_3D_SIZE", "invalid_dimension"},
        {"LUT_3D_SIZE 99999999999999999999", "invalid_dimension"},
        {"LUT_3D_SIZE 1e1", "invalid_dimension"},
        {"LUT_3D_SIZE 65", "unsupported_dimension"},
        {"LUT_3D_SIZE 0", "unsupported_dimension"},
        {"LUT_3D_SIZE 9223372036854775807", "unsupported_dimension"},
        {"LUT_1D_SIZE 16", "unknown_directive"},
        {"lut_3d_size 16", "unknown_directive"},
        {"LUT_3D_INPUT_RANGE 0 1", "unknown_directive"},
        {"_X 1", "unknown_directive"},
        {"\xC3\xA9t\xC3\xA9 1", "unknown_directive"},
    };
    for (const auto& [line, category] : cases) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_EQ(categoryOf(line + "\n" + rows(16)), category);
    }
    const auto withZeros = LUTCubeParser::parse("LUT_3D_SIZE 033\n" + rows(33));
    ASSERT_TRUE(withZeros.has_value());
    EXPECT_EQ(withZeros->dimension, 33);
    EXPECT_EQ(categoryOf("LUT_3D_SIZE 16\nLUT_3D_SIZE 16\n" + rows(16)), "duplicate_directive");
}

TEST(LUTCubeParser, NumbersInRows) {
    const std::pair<QByteArray, QString> cases[] = {
        {"NaN 0 0", "non_finite"},
        {"0 nAn 0", "non_finite"},
        {"0 0 -INFINITY", "non_finite"},
        {"+inf 0 0", "non_finite"},
        {"0x1p3 0 0", "invalid_numeric"},
        {"1e400 0 0", "non_finite"},
        {"-1.5E+400 0 0", "non_finite"},
        {"70000 0 0", "unsafe_magnitude"},
        {"65504.01 0 0", "unsafe_magnitude"},
        {"0 0", "invalid_numeric"},
        {"0 0 0 0", "invalid_numeric"},
        {"1,5 0 0", "invalid_numeric"},
        {". 0 0", "invalid_numeric"},
        {"1e 0 0", "invalid_numeric"},
        {"--1 0 0", "invalid_numeric"},
        {"\xD9\xA1 0 0", "invalid_numeric"},  // an Arabic-Indic digit
        {"1 2 3 garbage", "invalid_numeric"},
        {"0 1 x", "invalid_numeric"},
    };
    for (const auto& [row, category] : cases) {
        SCOPED_TRACE(row.toStdString());
        EXPECT_EQ(categoryOf("LUT_3D_SIZE 16\n" + row + "\n" + rows(16).mid(6)), category);
    }
    const auto accepted = LUTCubeParser::parse("LUT_3D_SIZE 16\n-0 .5 5.\n1e-400 +65504 -6.5e1\n" + rows(16).mid(12));
    ASSERT_TRUE(accepted.has_value()) << accepted.error().category.toStdString();
    const auto look = LUTCanonical::decode(accepted->canonicalData);
    EXPECT_EQ(look->values()[0], (LUTCanonical::Color{0, 0.5F, 5}));
    EXPECT_FALSE(std::signbit(look->values()[0].red));
    EXPECT_EQ(look->values()[1], (LUTCanonical::Color{0, 65504, -65}));
}

TEST(LUTCubeParser, OrderOfRowsAndDirectives) {
    const std::pair<QByteArray, QString> cases[] = {
        {"0 0 0\nLUT_3D_SIZE 16\n" + rows(16), "data_before_size"},
        {"0 0\nLUT_3D_SIZE 16\n" + rows(16), "invalid_numeric"},
        {"nan 0 0\nLUT_3D_SIZE 16\n" + rows(16), "non_finite"},
        {minimal16() + "0 0 0\n", "row_count"},
        {minimal16() + "0 0\n", "row_count"},
        {minimal16() + "1e999 0 0\n", "row_count"},
        {"LUT_3D_SIZE 16\n" + rows(16).mid(6), "row_count"},
        {"", "missing_size"},
        {"# only a comment\n\n   \n", "missing_size"},
        {"DOMAIN_MIN 0 0 0\n", "missing_size"},
        {"DOMAIN_MAX 1 0.0000005 1\n" + minimal16(), "invalid_domain"},
        {"DOMAIN_MIN 0 0 2\n" + minimal16(), "invalid_domain"},
        {"DOMAIN_MIN 0 0\n" + minimal16(), "invalid_numeric"},
        {"DOMAIN_MIN 0 0 0\nDOMAIN_MIN 0 0 0\n" + minimal16(), "duplicate_directive"},
        {"DOMAIN_MAX 1 1 70000\n" + minimal16(), "unsafe_magnitude"},
        {"DOMAIN_MIN 0 0 0\n" + minimal16() + "DOMAIN_MAX 2 2 2\n", "accepted"},
        // A short lattice with an impossible domain: the domain is tested first.
        {"DOMAIN_MAX 0 1 1\nLUT_3D_SIZE 16\n", "invalid_domain"},
    };
    for (const auto& [file, category] : cases) {
        SCOPED_TRACE(file.left(40).toStdString());
        EXPECT_EQ(categoryOf(file), category);
    }
}

}  // namespace
