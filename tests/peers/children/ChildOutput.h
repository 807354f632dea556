#pragma once

#include <QString>

#include <cstdio>

namespace framewell::test {

// A child program's report line ("key=value") on standard output, flushed at
// once: the peer test reads the lines as they come.
inline void say(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// Reports why the child's part did not finish ("error=<why>"); returns the
// child's exit status for that case.
inline int fail(const QString& why) {
    say(QStringLiteral("error=") + why);
    return 1;
}

}  // namespace framewell::test
