#include "platform/ObjCExceptionCatcher.h"

#include <QStringList>

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace framewell::platform {

namespace {

QString captureCallStack() {
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    if (count <= 0) {
        return {};
    }
    std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count), &std::free);
    if (!symbols) {
        return {};
    }
    QStringList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i) {
        lines.append(QString::fromLocal8Bit(symbols.get()[i]));
    }
    return lines.join(QLatin1Char('\n'));
}

QString demangledTypeName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     &std::free);
    if (status == 0 && name) {
        return QString::fromUtf8(name.get());
    }
    return {};
}

QString orDefault(QString text, const char* fallback) {
    return text.isEmpty() ? QString::fromLatin1(fallback) : text;
}

constexpr const char* unknownDescription = "Unknown ObjC exception";
constexpr const char* unknownName = "Unknown";

}  // namespace

FrameworkException::FrameworkException(QString name, const QString& reason)
    : std::runtime_error(reason.toStdString()), name_(std::move(name)), callStack_(captureCallStack()) {}

std::optional<CaughtExceptionError> ObjCExceptionCatcher::catchExceptionIn(const std::function<void()>& work) {
    if (!work) {
        return std::nullopt;
    }
    try {
        work();
    } catch (const FrameworkException& e) {
        return CaughtExceptionError{orDefault(QString::fromUtf8(e.what()), unknownDescription),
                                    orDefault(e.name(), unknownName), e.callStackSymbols()};
    } catch (const std::exception& e) {
        return CaughtExceptionError{orDefault(QString::fromUtf8(e.what()), unknownDescription),
                                    orDefault(demangledTypeName(typeid(e)), unknownName), QString()};
    }
    return std::nullopt;
}

}  // namespace framewell::platform
