#include "ui/PermissionHint.h"

QString PermissionHint::text(const QString& helperPath) {
    return QStringLiteral("Allow it in one of two ways:\n"
                          "sudo setcap cap_net_raw+ep %1\n"
                          "sudo sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"")
        .arg(helperPath);
}
