#pragma once

#include <QString>

// What the window says when the kernel lets it send no ICMP: the two ways to allow it, each as a
// command the user can paste into a terminal.
namespace PermissionHint {

QString text(const QString& helperPath);

} // namespace PermissionHint
