#pragma once

#include <QString>

#include <utility>
#include <variant>

namespace framewell {

// What changed in the video signal entering the capture chip. Two values are
// equal when they are the same case with equal associated values.
class SignalEventType {
public:
    struct ResolutionChanged {
        QString from;
        QString to;
        friend bool operator==(const ResolutionChanged&, const ResolutionChanged&) = default;
    };
    struct ColorSpaceChanged {
        QString from;
        QString to;
        friend bool operator==(const ColorSpaceChanged&, const ColorSpaceChanged&) = default;
    };
    struct FpsChanged {  // frames per second
        int from = 0;
        int to = 0;
        friend bool operator==(const FpsChanged&, const FpsChanged&) = default;
    };
    struct ColorDepthChanged {
        QString from;
        QString to;
        friend bool operator==(const ColorDepthChanged&, const ColorDepthChanged&) = default;
    };
    struct SignalConnected {
        friend bool operator==(const SignalConnected&, const SignalConnected&) = default;
    };
    struct SignalLost {
        friend bool operator==(const SignalLost&, const SignalLost&) = default;
    };

    using Value =
        std::variant<ResolutionChanged, ColorSpaceChanged, FpsChanged, ColorDepthChanged, SignalConnected, SignalLost>;

    static SignalEventType resolutionChanged(QString from, QString to) {
        return SignalEventType(ResolutionChanged{std::move(from), std::move(to)});
    }
    static SignalEventType colorSpaceChanged(QString from, QString to) {
        return SignalEventType(ColorSpaceChanged{std::move(from), std::move(to)});
    }
    static SignalEventType fpsChanged(int from, int to) { return SignalEventType(FpsChanged{from, to}); }
    static SignalEventType colorDepthChanged(QString from, QString to) {
        return SignalEventType(ColorDepthChanged{std::move(from), std::move(to)});
    }
    static SignalEventType signalConnected() { return SignalEventType(SignalConnected{}); }
    static SignalEventType signalLost() { return SignalEventType(SignalLost{}); }

    explicit SignalEventType(Value value) : value_(std::move(value)) {}

    const Value& value() const { return value_; }

    // The case's payload, or null when the value is another case.
    template <typename Case>
    const Case* as() const {
        return std::get_if<Case>(&value_);
    }

    friend bool operator==(const SignalEventType&, const SignalEventType&) = default;

private:
    Value value_;
};

}  // namespace framewell
