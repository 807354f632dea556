#include "platform/ObjCExceptionCatcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

using namespace framewell::platform;

namespace {

// A library-specific failure type whose name the catcher reports.
struct DecoderStateError : std::logic_error {
    DecoderStateError() : std::logic_error("decoder is not configured") {}
};

struct EmptyMessage : std::exception {
    const char* what() const noexcept override { return ""; }
};

}  // namespace

TEST(ObjCExceptionCatcher, CompletedWorkIsNoError) {
    int runs = 0;
    EXPECT_EQ(ObjCExceptionCatcher::catchExceptionIn([&] { ++runs; }), std::nullopt);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ObjCExceptionCatcher::catchExceptionIn([] {}), std::nullopt);
    EXPECT_EQ(ObjCExceptionCatcher::catchExceptionIn(std::function<void()>{}), std::nullopt);
}

TEST(ObjCExceptionCatcher, FrameworkExceptionsKeepNameReasonAndStack) {
    struct Case {
        QString name;
        QString reason;
        QString expectedName;
        QString expectedDescription;
    };
    const Case cases[] = {
        {"NSInvalidArgumentException", "cannot add output", "NSInvalidArgumentException", "cannot add output"},
        {"", "cannot add output", "Unknown", "cannot add output"},
        {"NSGenericException", "", "NSGenericException", "Unknown ObjC exception"},
        {"", "", "Unknown", "Unknown ObjC exception"},
    };
    for (const Case& c : cases) {
        QString thrownStack;
        const auto error = ObjCExceptionCatcher::catchExceptionIn([&] {
            FrameworkException exception(c.name, c.reason);
            thrownStack = exception.callStackSymbols();
            throw exception;
        });
        ASSERT_TRUE(error) << c.name.toStdString();
        EXPECT_EQ(error->exceptionName, c.expectedName);
        EXPECT_EQ(error->localizedDescription, c.expectedDescription);
        EXPECT_EQ(error->callStackSymbols, thrownStack);
        EXPECT_GT(error->callStackSymbols.count(QLatin1Char('\n')), 1) << "one frame per line";
    }
}

TEST(ObjCExceptionCatcher, StandardExceptionsReportTheirTypeName) {
    struct Case {
        std::function<void()> work;
        QString name;
        QString description;
    };
    const Case cases[] = {
        {[] { throw std::runtime_error("stream has no output"); }, "std::runtime_error", "stream has no output"},
        {[] { throw DecoderStateError(); }, "(anonymous namespace)::DecoderStateError", "decoder is not configured"},
        {[] { throw EmptyMessage(); }, "(anonymous namespace)::EmptyMessage", "Unknown ObjC exception"},
    };
    for (const Case& c : cases) {
        const auto error = ObjCExceptionCatcher::catchExceptionIn(c.work);
        ASSERT_TRUE(error) << c.name.toStdString();
        EXPECT_EQ(error->exceptionName, c.name);
        EXPECT_EQ(error->localizedDescription, c.description);
        EXPECT_EQ(error->callStackSymbols, QString());
    }
}

TEST(ObjCExceptionCatcher, OtherThrownValuesPropagate) {
    EXPECT_THROW(ObjCExceptionCatcher::catchExceptionIn([] { throw 42; }), int);
}

TEST(ObjCExceptionCatcher, ErrorDomainAndCode) {
    EXPECT_STREQ(CaughtExceptionError::domain, "com.ravik.capture.objc-exception");
    EXPECT_EQ(CaughtExceptionError::code, -1);
}
