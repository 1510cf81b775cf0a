/*
 * Builds the text of two shell commands, with the helper's path put into the first; the overloads
 * without a parameter look that path up on each call and pass it to the others.
 */
#include "ui/PermissionHint.h"

#include "engine/IcmpHelper.h"

QString PermissionHint::fixCommands(const QString& helperPath) {
    return QStringLiteral("sudo setcap cap_net_raw+ep %1\n"
                          "sudo sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"")
        .arg(helperPath);
}

QString PermissionHint::fixCommands() {
    return fixCommands(QString::fromStdString(IcmpHelper::locate()));
}

QString PermissionHint::text(const QString& helperPath) {
    return QStringLiteral("Allow it in one of two ways:\n") + fixCommands(helperPath);
}

QString PermissionHint::text() {
    return text(QString::fromStdString(IcmpHelper::locate()));
}
