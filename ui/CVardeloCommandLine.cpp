/*
 * Reads the arguments with one piece of state between them: pendingSwitch_ holds the switch that
 * waits for its value, 0 when none does. ParseCommandLine sorts each argument into switch or plain
 * and ParseParam acts on it, so the order of arguments matters. A switch given twice keeps its
 * later value, and problems only add to warnings_ without ending the parse.
 */
#include "ui/CVardeloCommandLine.h"

#include "ui/TextToInteger.h"

void CVardeloCommandLine::ParseParam(const QString& text, ArgumentKind kind) {
    if (kind == ArgumentKind::Switch) {
        // A switch that still waits for its value is dropped: the value is always the next argument.
        warnIfValueMissing();
        // A lone "-" leaves an empty text, which also becomes LongSwitchName.
        pendingSwitch_ = text.size() == 1 ? text.at(0).unicode() : LongSwitchName;
        if (!isKnownSwitch(pendingSwitch_)) {
            warnings_.append(QStringLiteral("vardelo: unknown switch -%1 (see --help)").arg(text));
        }
        return;
    }

    switch (pendingSwitch_) {
    case 0:
        host_ = text;
        break;
    case u'b':
        packetSize_ = textToInteger(text, NumberBase::Decimal);
        break;
    case u'i': {
        const std::int32_t value = textToInteger(text, NumberBase::Decimal);
        // 7000 becomes 5000 and 3 becomes 10, as does a word, which reads as 0. A stored 0
        // therefore still means that no interval was given.
        interval_ = value >= 5000 ? 5000 : (value >= 10 ? value : 10);
        break;
    }
    case u'n':
        requestCount_ = textToInteger(text, NumberBase::Decimal);
        break;
    case u'u': {
        const std::int32_t value = textToInteger(text, NumberBase::Decimal);
        // A word reads as 0 and so counts as a given 0, while 2 becomes -1.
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
    case u'r':
        reviewFile_ = text;
        break;
    default:
        // The value of an unrecognised switch: it is not the host either.
        break;
    }
    pendingSwitch_ = 0;
}

bool CVardeloCommandLine::isKnownSwitch(char16_t name) {
    return name == u'b' || name == u'i' || name == u'n' || name == u'u' || name == u'o' || name == u'r' ||
           name == u'e' || name == u'a';
}

void CVardeloCommandLine::warnIfValueMissing() {
    // Unknown switches stay silent here, having been warned about when they were read.
    if (isKnownSwitch(pendingSwitch_)) {
        warnings_.append(
            QStringLiteral("vardelo: switch -%1 needs a value (see --help)").arg(QChar(pendingSwitch_)));
    }
}

void CVardeloCommandLine::ParseCommandLine(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        // A file name is taken as it stands: on this system an absolute path begins with '/'.
        const bool fileNameExpected =
            pendingSwitch_ == u'o' || pendingSwitch_ == u'r' || pendingSwitch_ == u'e';
        // In "-n -5" the -5 counts as a switch, so n is reported without a value and 5 as unknown,
        // whereas "-o -5" records to a file named -5.
        if (!fileNameExpected && (argument.startsWith(u'-') || argument.startsWith(u'/'))) {
            ParseParam(argument.mid(1), ArgumentKind::Switch);
        } else {
            ParseParam(argument, ArgumentKind::Plain);
        }
    }
    // A switch at the very end has no later argument to reveal its missing value.
    warnIfValueMissing();
}
