#include "app/diagnostics/PiiRedactor.h"

#include <QStringDecoder>

#include <gtest/gtest.h>

#include <string_view>

using namespace framewell;
using namespace std::string_view_literals;

namespace {

struct RedactionCase {
    const char* what;
    std::string_view input;
    std::string_view expected;
};

// Every rule, its boundaries, how rules feed each other, and byte handling.
const RedactionCase kCases[] = {
    // macOS home folders
    {"mac home", "/Users/owner/Library/Logs/x.log"sv, "/Users/<REDACTED>/Library/Logs/x.log"sv},
    {"no home folder name is exempt", "/Users/Shared/x"sv, "/Users/<REDACTED>/x"sv},
    {"case ignored, template case written", "/users/owner/"sv, "/Users/<REDACTED>/"sv},
    {"user folder at end of text", "open /Users/owner"sv, "open /Users/owner"sv},
    {"phone path", "/var/mobile/users/501/"sv, "/var/mobile/Users/<REDACTED>/"sv},
    {"non-ASCII user name", "/Users/J\xc3\xbcrgen/x"sv, "/Users/<REDACTED>/x"sv},
    // Linux home folders
    {"linux home", "cfg=/home/alice/.config/app.ini"sv, "cfg=/home/<REDACTED>/.config/app.ini"sv},
    {"linux home any case", "/HOME/alice/"sv, "/home/<REDACTED>/"sv},
    {"linux home at end of text", "cd /home/alice"sv, "cd /home/alice"sv},
    {"linux home after UTF-8 text", "Gr\xc3\xbc\xc3\x9f" "e /home/zo\xc3\xab/x"sv, "Gr\xc3\xbc\xc3\x9f" "e /home/<REDACTED>/x"sv},
    // Windows profiles
    {"windows profile", R"(C:\Users\owner\AppData)"sv, R"(C:\Users\<REDACTED>\AppData)"sv},
    {"windows profile any case", R"(d:\users\Owner\x)"sv, R"(d:\Users\<REDACTED>\x)"sv},
    // IPv4
    {"ipv4", "host 192.168.1.23 up"sv, "host 192.168.X.X up"sv},
    {"four-part version looks like an address", "macOS 10.15.7.1"sv, "macOS 10.15.X.X"sv},
    {"no boundary inside a longer number", "1234.5.6.7"sv, "1234.5.6.7"sv},
    // MAC
    {"mac address", "en0 a4:83:e7:12:34:5f"sv, "en0 a4:83:e7:XX:XX:XX"sv},
    {"hyphenated mac address", "A4-83-E7-12-34-5F"sv, "A4-83-E7-12-34-5F"sv},
    // e-mail
    {"email", "from first.last+tag@example.co.uk now"sv, "from <EMAIL_REDACTED> now"sv},
    {"email with non-ASCII local part", "j\xc3\xbcrgen@example.de"sv, "<EMAIL_REDACTED>"sv},
    // listed query parameters
    {"query token keeps name case and the rest", "https://h/p?Token=abc123&x=1"sv, "https://h/p?Token=<REDACTED>&x=1"sv},
    {"second query parameter", "?user=bob&SESSION=s1"sv, "?user=bob&SESSION=<REDACTED>"sv},
    {"query value ends only at & or white space", "?password=a;b\"c d"sv, "?password=<REDACTED> d"sv},
    {"unlisted name: only the e-mail rule", "?next=a@b.io"sv, "?next=<EMAIL_REDACTED>"sv},
    {"e-mail value then credential rule", "?auth=jo@example.com"sv, "?auth=<REDACTED>"sv},
    {"address value then credential rule", "?token=192.168.1.5"sv, "?token=<REDACTED>"sv},
    {"listed name at the start of the text", "token=abc"sv, "token=<REDACTED>"sv},
    // password words, in every form a token takes
    {"password after a blank", "login password=hunter2"sv, "login password=<REDACTED>"sv},
    {"passwd field ends at ;", "db passwd=s3cr3t;port=5"sv, "db passwd=<REDACTED>;port=5"sv},
    {"pwd in a query", "/login?user=bob&pwd=x1&next=/"sv, "/login?user=bob&pwd=<REDACTED>&next=/"sv},
    {"name holding a password word", "[Net] proxy_password=pw ok"sv, "[Net] proxy_password=<REDACTED> ok"sv},
    {"password at the start of a line", "a\nPASSWORD=pw"sv, "a\nPASSWORD=<REDACTED>"sv},
    {"json password", R"({"password": "hunter2", "user": "bob"})"sv, R"({"password": "<REDACTED>", "user": "bob"})"sv},
    {"json names holding password words", R"({"db_passwd":"a","smtpPwd":"b"})"sv, R"({"db_passwd":"<REDACTED>","smtpPwd":"<REDACTED>"})"sv},
    {"word without a value", "password: wrong"sv, "password: wrong"sv},
    // credential fields by name part
    {"code after ?", "GET /cb?code=XYZ&state=1"sv, "GET /cb?code=<REDACTED>&state=1"sv},
    {"token name part before a quote", "url=\"x?access_token=abc\""sv, "url=\"x?access_token=<REDACTED>\""sv},
    {"cookie fields", "cookie: a=1; session_token=abc; b=2"sv, "cookie: a=1; session_token=<REDACTED>; b=2"sv},
    {"after ;", "a=1;refreshToken=r"sv, "a=1;refreshToken=<REDACTED>"sv},
    {"after a blank", "[Account] api_key=AbC ok"sv, "[Account] api_key=<REDACTED> ok"sv},
    {"after a tab, hyphenated name", "\tX-Api-Key=zz"sv, "\tX-Api-Key=<REDACTED>"sv},
    {"after a single quote", "'client_secret=s3'"sv, "'client_secret=<REDACTED>'"sv},
    {"after a line break", "a\nauth_code=9"sv, "a\nauth_code=<REDACTED>"sv},
    {"any name holding a listed part", "[Recording] start codec=hevc"sv, "[Recording] start codec=<REDACTED>"sv},
    {"field at start of text", "apikey=zz"sv, "apikey=<REDACTED>"sv},
    {"other field names", " state=ok user=bob"sv, " state=ok user=bob"sv},
    // bearer tokens
    {"authorization header", "Authorization: Bearer eyJhbGciOi.J9.x-y_z=="sv, "Authorization: Bearer <REDACTED>"sv},
    {"authorization header any case", "authorization:bearer abc def"sv, "authorization:bearer <REDACTED> def"sv},
    {"authorization as JSON member", R"({"Authorization": "Bearer abc.def"})"sv, R"({"Authorization": "Bearer <REDACTED>"})"sv},
    {"other authorization schemes", "Authorization: Basic dXNlcg=="sv, "Authorization: Basic dXNlcg=="sv},
    // JSON token values
    {"json token with escaped quote", R"({"token": "abc\"def", "n": 1})"sv, R"({"token": "<REDACTED>", "n": 1})"sv},
    {"json names holding token", R"({"refresh_token":"r1","tokenType":"Bearer"})"sv,
     R"({"refresh_token":"<REDACTED>","tokenType":"<REDACTED>"})"sv},
    {"json empty token stays empty", R"({"token":""})"sv, R"({"token":""})"sv},
    {"json non-string token", R"({"token": 5})"sv, R"({"token": 5})"sv},
    // bytes
    {"empty input", ""sv, ""sv},
    {"nothing personal", "[Capture] 1920x1080 60fps"sv, "[Capture] 1920x1080 60fps"sv},
    {"byte-order mark kept", "\xef\xbb\xbf/home/bob/x"sv, "\xef\xbb\xbf/home/<REDACTED>/x"sv},
    {"embedded NUL kept", "a\0/home/bob/"sv, "a\0/home/<REDACTED>/"sv},
    // Damaged UTF-8: each bad sequence becomes U+FFFD (EF BF BD) and the text
    // around it is still redacted.
    {"invalid lead byte", "\xff /Users/owner/ 192.168.1.2"sv, "\xef\xbf\xbd /Users/<REDACTED>/ 192.168.X.X"sv},
    {"file cut mid-character", "mail a@b.io from /home/bob/x at 10.1.2.3 J\xc3"sv,
     "mail <EMAIL_REDACTED> from /home/<REDACTED>/x at 10.1.X.X J\xef\xbf\xbd"sv},
    {"character cut at the start", "\xa9/home/bob/"sv, "\xef\xbf\xbd/home/<REDACTED>/"sv},
    {"overlong encoding", "\xc0\xaf/home/bob/"sv, "\xef\xbf\xbd\xef\xbf\xbd/home/<REDACTED>/"sv},
    {"encoded surrogate", "\xed\xa0\x80 /home/bob/"sv, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd /home/<REDACTED>/"sv},
    {"beyond U+10FFFF", "\xf4\x90\x80\x80 /home/bob/"sv, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd /home/<REDACTED>/"sv},
    {"binary around an address", "\x89PNG\r\n\x00\rIHDR\xff a@b.io"sv, "\xef\xbf\xbdPNG\r\n\x00\rIHDR\xef\xbf\xbd <EMAIL_REDACTED>"sv},
};

QByteArray bytesOf(std::string_view text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

TEST(PiiRedactorTest, RedactsEachCaseOfTheTable) {
    for (const RedactionCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const QByteArray expected = bytesOf(c.expected);
        const QByteArray redacted = PiiRedactor::redact(bytesOf(c.input));
        EXPECT_EQ(redacted, expected);
        // Whatever came in, valid UTF-8 goes out.
        QStringDecoder strict(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        (void)strict.decode(redacted);
        EXPECT_FALSE(strict.hasError());
        // Redacted output is stable: a second pass changes nothing.
        EXPECT_EQ(PiiRedactor::redact(expected), expected);
    }
}

TEST(PiiRedactorTest, EveryRuleCompiles) {
    // A pattern that does not compile is dropped without a word; this keeps
    // a typo from silently switching a rule off.
    EXPECT_EQ(PiiRedactor::rules().size(), 10u);
    for (const PiiRedactor::Rule& rule : PiiRedactor::rules()) {
        EXPECT_TRUE(rule.regex.isValid()) << rule.regex.pattern().toStdString();
        EXPECT_TRUE(rule.regex.patternOptions().testFlag(QRegularExpression::CaseInsensitiveOption));
    }
}
