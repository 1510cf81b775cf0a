#include "ui/HostFieldText.h"

QString hostFromFieldText(const QString& text) {
    const QString host = text.trimmed();
    // Only brackets that enclose an IPv6 literal: a colon inside, and nothing outside them (a port
    // after "]:" is not a host this program can use, so it is left for resolution to refuse).
    if (host.size() > 2 && host.startsWith(u'[') && host.endsWith(u']') && host.contains(u':')) {
        return host.mid(1, host.size() - 2).trimmed();
    }
    return host;
}
