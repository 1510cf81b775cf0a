/*
 * Turns the argument list into settings and warning texts, one argument at a time. A leading dash
 * or slash makes an argument a switch, which is remembered in pendingSwitch_; the next plain
 * argument is taken as its value and clears it, and with nothing pending a plain argument is the
 * host. Nothing here stops on bad input: values are clamped, replaced by a marker or refused with
 * a warning, and parsing goes on. Arguments must therefore come in their original order.
 */
#include "ui/CVardeloCommandLine.h"

#include "measure/HopProbing.h"
#include "ui/TextToInteger.h"

#include <algorithm>

namespace {

constexpr std::int32_t HighestSlowThreshold = 60000;
constexpr double HighestLossThreshold = 99.9;

// The decimal value as the other switches read it, with tenths after a decimal point: "2.5" is
// 2.5, "2.55" 2.5 and "3%" 3; a text without digits gives 0.
double tenthsValue(const QString& text) {
    // Only the first digit after the point is added to this whole part, so further digits are cut
    // off, not rounded.
    const std::int32_t whole = textToInteger(text, NumberBase::Decimal);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    double value = whole;
    if (point >= 0 && point + 1 < text.size() && text.at(point + 1).isDigit()) {
        // The point belongs to the number only where the number runs up to it.
        const QString before = text.left(point).trimmed();
        // "+.5" gives 0.5, but in "3%.5" the number has ended before the point, so the result
        // stays 3.
        if (before.isEmpty() || before == QStringLiteral("+") || before.back().isDigit()) {
            value += (text.at(point + 1).unicode() - u'0') / 10.0;
        }
    }
    return value;
}

} // namespace

void CVardeloCommandLine::ParseParam(const QString& text, ArgumentKind kind) {
    if (kind == ArgumentKind::Switch) {
        // A switch that still waits for its value is dropped: the value is always the next argument.
        warnIfValueMissing();
        // -4 and -6 alone take no value, as in ping: which family a name with both is pinged at.
        if (text == QStringLiteral("4") || text == QStringLiteral("6")) {
            probeOptions_.family =
                text == QStringLiteral("4") ? IpAddress::Family::V4 : IpAddress::Family::V6;
            // Nothing is left pending, so in "-4 example" the next argument is still the host.
            pendingSwitch_ = 0;
            return;
        }
        // One dash is already stripped, so "--metrics" arrives as "-metrics". Other texts that are
        // not one character long share LongSwitchName: "-n5" is not read as -n with the value 5.
        pendingSwitch_ = text == QStringLiteral("-metrics") ? MetricsSwitchName
                         : text.size() == 1                 ? text.at(0).unicode()
                                                            : LongSwitchName;
        // An unknown switch stays pending after the warning, so that its value is swallowed below
        // instead of replacing the host.
        if (!isKnownSwitch(pendingSwitch_)) {
            warnings_.append(QStringLiteral("vardelo: unknown switch -%1 (see --help)").arg(text));
        }
        return;
    }

    switch (pendingSwitch_) {
    case 0:
        // With several plain arguments the last one wins.
        host_ = text;
        break;
    case u'b':
        packetSize_ = textToInteger(text, NumberBase::Decimal);
        break;
    case u'i': {
        const std::int32_t value = textToInteger(text, NumberBase::Decimal);
        // Held to 10 through 5000: "3" becomes 10 and "9000" becomes 5000.
        interval_ = value >= 5000 ? 5000 : (value >= 10 ? value : 10);
        break;
    }
    case u'n':
        requestCount_ = textToInteger(text, NumberBase::Decimal);
        break;
    case u'u': {
        const std::int32_t value = textToInteger(text, NumberBase::Decimal);
        // Numbers other than 0 and 1 are stored as -1, as for -a, -t and -P below.
        fractions_ = value == 0 || value == 1 ? value : -1;
        break;
    }
    case u'o':
        recordFile_ = text;
        break;
    case u'e':
        eventProgram_ = text;
        break;
    case u'a': {
        const std::int32_t value = textToInteger(text, NumberBase::Decimal);
        notifyOnEvents_ = value == 0 || value == 1 ? value : -1;
        break;
    }
    case u't': {
        const std::int32_t value = textToInteger(text, NumberBase::Decimal);
        tracePath_ = value == 0 || value == 1 ? value : -1;
        break;
    }
    case u'H':
        hopInterval_ = HopProbing::intervalMilliseconds(tenthsValue(text));
        break;
    case u'P': {
        const std::int32_t value = textToInteger(text, NumberBase::Decimal);
        watchPathMtu_ = value == 0 || value == 1 ? value : -1;
        break;
    }
    case u'r':
        reviewFile_ = text;
        break;
    case u's': {
        const std::int32_t value = textToInteger(text, NumberBase::Decimal);
        // Zero and negative numbers both end as 0; "70000" is cut to 60000.
        slowThreshold_ = value > 0 ? std::min(value, HighestSlowThreshold) : 0;
        break;
    }
    case u'l':
        lossThreshold_ = std::clamp(tenthsValue(text), 0.0, HighestLossThreshold);
        break;
    case u'M':
        if (text == QStringLiteral("do")) {
            probeOptions_.fragmentation = ProbeOptions::Fragmentation::Forbidden;
        } else if (text == QStringLiteral("dont")) {
            probeOptions_.fragmentation = ProbeOptions::Fragmentation::Allowed;
        } else {
            // The match is exact, so "DO" is refused too, and the earlier choice stays.
            warnings_.append(QStringLiteral("vardelo: -M takes do or dont, not %1").arg(text));
        }
        break;
    case u'T': {
        const std::int32_t value = textToInteger(text, NumberBase::Decimal);
        // Checked before the cast, which would wrap 256 to 0 in eight bits.
        if (value >= 1 && value <= 255) {
            probeOptions_.ttl = static_cast<std::uint8_t>(value);
        } else {
            warnings_.append(QStringLiteral("vardelo: -T takes a TTL from 1 to 255, not %1").arg(text));
        }
        break;
    }
    case u'Q': {
        const std::int32_t value = textToInteger(text, NumberBase::Decimal);
        // Since 0 is valid here, the number alone cannot tell "0" from a word; the first character
        // must be a digit, which also refuses "+5". The empty test must precede at(0).
        if (value >= 0 && value <= 255 && !text.trimmed().isEmpty() && text.trimmed().at(0).isDigit()) {
            probeOptions_.typeOfService = static_cast<std::uint8_t>(value);
        } else {
            warnings_.append(
                QStringLiteral("vardelo: -Q takes a type of service from 0 to 255, not %1").arg(text));
        }
        break;
    }
    case u'I':
        probeSource_ = text;
        break;
    case MetricsSwitchName:
        // Unlike -M, -T and -Q, a refused value also replaces an address given earlier.
        metricsAddress_ = parseListenAddress(text.toStdString());
        if (!metricsAddress_) {
            warnings_.append(QStringLiteral("vardelo: --metrics takes [ADDRESS:]PORT, not %1").arg(text));
        }
        break;
    default:
        // The value of an unrecognised switch: it is not the host either.
        break;
    }
    pendingSwitch_ = 0;
}

bool CVardeloCommandLine::isKnownSwitch(char16_t name) {
    // Must match the value cases in ParseParam: a switch missing here is reported as unknown
    // though its value is still stored. 4 and 6 are absent because they never wait for a value.
    return name == u'b' || name == u'i' || name == u'n' || name == u'u' || name == u'o' || name == u'r' ||
           name == u'e' || name == u'a' || name == u's' || name == u'l' || name == u'M' || name == u'T' ||
           name == u't' || name == u'H' || name == u'P' || name == u'Q' || name == u'I' ||
           name == MetricsSwitchName;
}

QString CVardeloCommandLine::switchName(char16_t name) {
    return name == MetricsSwitchName ? QStringLiteral("-metrics") : QString(QChar(name));
}

void CVardeloCommandLine::warnIfValueMissing() {
    // Silent when nothing is pending, and for an unknown switch, which has had its warning
    // already.
    if (isKnownSwitch(pendingSwitch_)) {
        warnings_.append(
            QStringLiteral("vardelo: switch -%1 needs a value (see --help)").arg(switchName(pendingSwitch_)));
    }
}

void CVardeloCommandLine::ParseCommandLine(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        // A file name is taken as it stands: on this system an absolute path begins with '/'.
        const bool fileNameExpected =
            pendingSwitch_ == u'o' || pendingSwitch_ == u'r' || pendingSwitch_ == u'e';
        // Other values cannot begin with a dash: "-n -5" warns that -n lacks its value, then
        // treats 5 as an unknown switch.
        if (!fileNameExpected && (argument.startsWith(u'-') || argument.startsWith(u'/'))) {
            ParseParam(argument.mid(1), ArgumentKind::Switch);
        } else {
            ParseParam(argument, ArgumentKind::Plain);
        }
    }
    // Catches a switch that ends the list, which no later argument would reveal.
    warnIfValueMissing();
}
