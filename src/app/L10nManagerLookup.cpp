#include "app/L10nManager.h"

#include <QLocale>
#include <QStringView>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>

namespace framewell {

namespace {

// The template split into user-perceived characters, so a placeholder never
// cuts an emoji sequence or a letter with its combining marks in two.
std::vector<QStringView> graphemeClusters(const QString& text) {
    std::vector<QStringView> clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        clusters.push_back(QStringView(text).mid(start, next - start));
        start = next;
    }
    return clusters;
}

bool isCharacter(QStringView cluster, char16_t c) { return cluster.size() == 1 && cluster.front() == QChar(c); }

bool isNumeric(QStringView cluster) {
    const QChar first = cluster.front();
    if (first.isHighSurrogate() && cluster.size() > 1 && cluster[1].isLowSurrogate()) {
        return QChar::isNumber(QChar::surrogateToUcs4(first, cluster[1]));
    }
    return first.isNumber();
}

// The run as a decimal number written in ASCII digits; nothing for other
// digits or a value too large for the index type.
std::optional<qint64> parseAsciiNumber(QStringView run) {
    qint64 value = 0;
    for (const QChar c : run) {
        const char16_t u = c.unicode();
        if (u < u'0' || u > u'9') {
            return std::nullopt;
        }
        if (__builtin_mul_overflow(value, qint64{10}, &value) ||
            __builtin_add_overflow(value, qint64{u - u'0'}, &value)) {
            return std::nullopt;
        }
    }
    return value;
}

void appendClusters(QString& out, const std::vector<QStringView>& clusters, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        out += clusters[i];
    }
}

}  // namespace

const QStringList& L10nManager::supportedLanguageCodes() {
    static const QStringList codes = [] {
        QStringList list;
        for (const RVLaunchLanguages::Option& option : RVLaunchLanguages::options()) {
            list.append(option.code);
        }
        return list;
    }();
    return codes;
}

QString L10nManager::normalizedLanguageCode(const QString& preferred, const QStringList& systemPreferredLanguages) {
    const QString fallback = QStringLiteral("en");
    const QStringList candidates = preferred.isEmpty() ? systemPreferredLanguages : QStringList{preferred};
    const QStringList& supported = supportedLanguageCodes();
    const QString traditional = QStringLiteral("zh-Hant");
    const QString simplified = QStringLiteral("zh-Hans");
    const QString brazilian = QStringLiteral("pt-BR");
    static constexpr std::array<QStringView, 4> traditionalPrefixes{u"zh-hant", u"zh-tw", u"zh-hk", u"zh-mo"};

    for (const QString& raw : candidates) {
        const QString candidate = QString(raw).replace(QLatin1Char('_'), QLatin1Char('-')).toLower();
        const bool isTraditional = std::any_of(traditionalPrefixes.begin(), traditionalPrefixes.end(),
                                               [&](QStringView prefix) { return candidate.startsWith(prefix); });
        if (isTraditional) {
            if (supported.contains(traditional)) {
                return traditional;
            }
            continue;
        }
        if (candidate.startsWith(u"zh")) {
            if (supported.contains(simplified)) {
                return simplified;
            }
            continue;
        }
        if (candidate.startsWith(u"pt") && supported.contains(brazilian)) {
            return brazilian;
        }
        for (const QString& code : supported) {
            const QString lowered = code.toLower();
            if (candidate == lowered || candidate.startsWith(lowered + QLatin1Char('-'))) {
                return code;
            }
        }
    }
    return fallback;
}

QStringList L10nManager::systemPreferredLanguages() { return QLocale::system().uiLanguages(); }

QString L10nManager::fill(const QString& templateText, const QVariantList& values) {
    if (templateText.isEmpty()) {
        return {};
    }
    const std::vector<QStringView> clusters = graphemeClusters(templateText);
    const std::size_t count = clusters.size();
    QString out;
    out.reserve(templateText.size());
    qint64 sequential = 0;

    std::size_t i = 0;
    while (i < count) {
        if (!isCharacter(clusters[i], u'%')) {
            out += clusters[i];
            ++i;
            continue;
        }
        if (i + 1 == count) {
            out += clusters[i];
            break;
        }
        if (isCharacter(clusters[i + 1], u'%')) {
            out += QLatin1Char('%');
            i += 2;
            continue;
        }

        std::size_t runEnd = i + 1;
        while (runEnd < count && isNumeric(clusters[runEnd])) {
            ++runEnd;
        }
        if (runEnd == count) {
            appendClusters(out, clusters, i, count);
            break;
        }

        std::optional<qint64> position;  // absent: sequential
        std::size_t letter = runEnd;
        if (runEnd > i + 1) {
            if (!isCharacter(clusters[runEnd], u'$')) {
                appendClusters(out, clusters, i, runEnd);
                i = runEnd;
                continue;
            }
            QString run;
            appendClusters(run, clusters, i + 1, runEnd);
            if (const std::optional<qint64> number = parseAsciiNumber(run)) {
                position = *number - 1;
            }
            letter = runEnd + 1;
        }
        if (letter >= count || !(isCharacter(clusters[letter], u'@') || isCharacter(clusters[letter], u'd'))) {
            appendClusters(out, clusters, i, std::min(letter, count));
            i = letter;
            continue;
        }

        qint64 index = 0;
        if (position) {
            index = *position;
        } else {
            index = sequential++;
        }
        if (index < 0 || index >= values.size()) {
            appendClusters(out, clusters, i, letter + 1);
        } else {
            out += values[static_cast<qsizetype>(index)].toString();
        }
        i = letter + 1;
    }
    return out;
}

}  // namespace framewell
