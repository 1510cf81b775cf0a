#include "ui/AppResources.h"

#include <QString>

// Q_INIT_RESOURCE declares a function at global scope, so it cannot sit inside a namespace. The
// resources live in a static library, whose registration the linker would drop unless called.
static void registerResources() {
    Q_INIT_RESOURCE(vardelo);
}

namespace {
QIcon loadIcon(const char* name) {
    registerResources();
    return QIcon(QStringLiteral(":/vardelo/") + QString::fromLatin1(name));
}
} // namespace

QIcon AppResources::applicationIcon() {
    return loadIcon("app.svg");
}

QIcon AppResources::startIcon() {
    return loadIcon("start.svg");
}

QIcon AppResources::stopIcon() {
    return loadIcon("stop.svg");
}
